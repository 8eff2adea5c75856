#pragma once

#include "hub/hub.h"
#include "hub/settings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nuvrel::app {

/// What hub start-up reads from the command line.
struct StartOptions {
  /// --port and --ws-port (the command line refuses what is no port; 0 picks
  /// a free port).
  std::uint16_t mcp_port = 13100;
  std::uint16_t ws_port = 13101;
  bool verbose = false;
  bool quiet = false;
  std::string markdown_mirror;
  std::int64_t markdown_mirror_interval = 30;
  bool force_directory = false;
  /// Time-outs, limits, io threads and allowed origins; the ports above win.
  hub::HubSettings settings;
};

/// Process-wide settings of a hub process (the heap's large-block
/// threshold, the open-file limit); start_hub applies them, and a benchmark
/// that runs a hub of its own applies them to measure it as the program
/// runs it.
void tune_hub_process();

class HubMirror;

/// A serving hub and, when one was asked for, its markdown mirror.
class HubProcess {
 public:
  HubProcess(std::unique_ptr<hub::Hub> hub, std::unique_ptr<HubMirror> mirror);
  /// Stops the mirror's schedule, then the hub, then waits for the mirror.
  ~HubProcess();
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  hub::Hub& hub() { return *m_hub; }

 private:
  std::unique_ptr<hub::Hub> m_hub;
  std::unique_ptr<HubMirror> m_mirror;
};

/// Turns the process into the hub, up to the point where the console is
/// handed over: prepares the markdown mirror's directory when asked for,
/// binds both listeners, serves them, prints the start-up text and the
/// banner, and logs that it waits for browsers. Returns the serving hub, or
/// null after a fatal start-up error (already logged; no port stays bound).
std::unique_ptr<HubProcess> start_hub(const StartOptions& options);

}  // namespace nuvrel::app
