#pragma once

#include "base/http_client.h"
#include "hub/proxy_output.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nuvrel::hub {

/// The stdio proxy's event stream: once its client has initialised, a
/// thread of its own holds the hub's GET /mcp stream open and writes every
/// message the hub sends on it (tools/list_changed) to the client as one
/// line. When the stream is lost (the hub stopped or restarted), it opens it
/// again as soon as the hub answers, and then tells the client that the
/// tool list may have changed, since the hub it now reaches may offer other
/// tools than the one the client listed.
class ProxyEvents {
 public:
  ProxyEvents(std::int64_t port, ProxyOutput& out, std::chrono::milliseconds reconnect_delay);
  /// Ends the stream and joins the thread.
  ~ProxyEvents();
  ProxyEvents(const ProxyEvents&) = delete;
  ProxyEvents& operator=(const ProxyEvents&) = delete;

  /// Starts the thread; later calls do nothing.
  void start();

 private:
  void run();
  /// One stream, from opening to its end.
  void stream_once(bool lost);
  /// Waits for the reconnect delay; false when the proxy ends meanwhile.
  bool pause();

  const std::int64_t m_port;
  ProxyOutput& m_out;
  const std::chrono::milliseconds m_reconnect_delay;
  base::ExchangeInterrupt m_interrupt;
  std::mutex m_mutex;
  std::condition_variable m_stop_cv;
  bool m_stopping = false;
  /// The hub answered the stream with a status other than 200: it has none.
  bool m_refused = false;
  std::thread m_thread;
};

}  // namespace nuvrel::hub
