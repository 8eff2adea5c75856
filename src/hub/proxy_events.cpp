#include "hub/proxy_events.h"

#include "base/json_validate.h"
#include "base/log.h"
#include "hub/sse_reader.h"

namespace nuvrel::hub {

namespace {

constexpr char k_list_changed[] = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";

}  // namespace

ProxyEvents::ProxyEvents(std::int64_t port, ProxyOutput& out, std::chrono::milliseconds reconnect_delay)
    : m_port(port), m_out(out), m_reconnect_delay(reconnect_delay) {}

ProxyEvents::~ProxyEvents() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stop_cv.notify_all();
  m_interrupt.raise();
  if (m_thread.joinable()) m_thread.join();
}

void ProxyEvents::start() {
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
}

void ProxyEvents::run() {
  base::obey_interrupt(&m_interrupt);
  bool lost = false;
  for (;;) {
    // Every stream after the first follows a loss: the hub went away after
    // the client had listed its tools.
    stream_once(lost);
    lost = true;
    if (m_refused || !pause()) return;
  }
}

void ProxyEvents::stream_once(bool lost) {
  SseReader reader([this](const SseEvent& event) {
    if (event.type != "message") return;
    // One line per message: a multi-line or broken one cannot be passed on.
    if (event.data.find_first_of("\r\n") != std::string::npos || !base::validate_json(event.data)) {
      base::log().printf("[stdio] ignoring an event from the hub that is not one JSON line");
      return;
    }
    m_out.write_message(event.data);
  });
  base::HttpRequest request;
  request.method = "GET";
  request.port = m_port;
  request.target = "/mcp";
  request.headers.push_back({"Accept", "text/event-stream"});
  base::StreamSink sink;
  sink.on_head = [&](const base::HttpResponse& head) {
    if (head.status != 200) {
      base::log().printf("[stdio] the hub refused its event stream (HTTP {}); notifications will not reach the client",
                         head.status);
      m_refused = true;
      return false;
    }
    if (lost) m_out.write_message(k_list_changed);
    return true;
  };
  sink.on_body = [&](std::string_view piece) {
    reader.feed(piece);
    return true;
  };
  // A stream that ends, or a hub that cannot be reached, is tried again.
  (void)base::http_stream(request, sink);
}

bool ProxyEvents::pause() {
  std::unique_lock lock(m_mutex);
  return !m_stop_cv.wait_for(lock, m_reconnect_delay, [this] { return m_stopping; });
}

}  // namespace nuvrel::hub
