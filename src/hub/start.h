#pragma once

#include "hub/settings.h"

#include <functional>
#include <cstdint>
#include <string>

namespace nuvrel::hub {

/// What hub start-up reads from the command line; app/ fills it.
struct StartOptions {
  /// --port and --ws-port as given (checked here; 0 picks a free port).
  std::int64_t mcp_port = 13100;
  std::int64_t ws_port = 13101;
  bool verbose = false;
  bool quiet = false;
  bool no_repl = false;
  std::string markdown_mirror;
  std::int64_t markdown_mirror_interval = 30;
  bool force_directory = false;
  /// Set while the interactive shell runs in this process.
  bool in_repl = false;
  /// Time-outs, limits, io threads and allowed origins; the ports above win.
  HubSettings settings;
};

/// The task that owns the console once the hub serves: the interactive
/// shell, returning the process's exit status. Empty: block for ever.
using Foreground = std::function<int()>;

/// Turns the process into the hub: routes the log through the banner-aware
/// writer, binds both listeners, serves them, prints the start-up text and
/// the banner, then runs `foreground` (or blocks for ever with no_repl).
/// Returns the exit status: 1 after a fatal start-up error (already
/// logged), the foreground's status otherwise, 0 at once when in_repl.
int run_mcp_server(const StartOptions& options, const Foreground& foreground);

}  // namespace nuvrel::hub
