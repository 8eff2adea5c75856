/*
 * Holds one streaming GET open on a background thread and lets the test thread wait for what it
 * brings. The head and body callbacks store their data under m_mutex and then signal m_changed;
 * the wait methods recheck their condition on each signal, and the getters return copies. Event
 * data comes from an SSE reader fed with the same pieces that are added to the body.
 */
#include "support/event_stream_client.h"

#include "hub/sse_reader.h"

namespace nuvrel::test {

EventStreamClient::EventStreamClient(std::uint16_t port) {
  m_thread = std::thread([this, port] {
    base::obey_interrupt(&m_interrupt);
    hub::SseReader reader([this](const hub::SseEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.push_back(event.data);
    });
    base::HttpRequest request;
    request.port = port;
    request.target = "/mcp";
    request.headers.push_back({"Accept", "text/event-stream"});
    base::StreamSink sink;
    sink.on_head = [this](const base::HttpResponse& head) {
      {
        std::lock_guard lock(m_mutex);
        m_head = head;
        m_opened = head.status == 200;
      }
      m_changed.notify_all();
      return head.status == 200;
    };
    sink.on_body = [this, &reader](std::string_view piece) {
      {
        std::lock_guard lock(m_mutex);
        m_body += piece;
      }
      // Fed after the lock is released: the reader's event callback takes m_mutex itself, and
      // locking it twice on one thread would hang.
      reader.feed(piece);
      m_changed.notify_all();
      return true;
    };
    (void)base::http_stream(request, sink);
    {
      std::lock_guard lock(m_mutex);
      // Set once http_stream returns, whatever its result, so waiters also learn of a connection
      // that never opened.
      m_ended = true;
    }
    m_changed.notify_all();
  });
}

EventStreamClient::~EventStreamClient() {
  // The thread uses this object's members, so it has to be joined before they go. Raising the
  // interrupt first ends a stream that the hub keeps open.
  m_interrupt.raise();
  m_thread.join();
}

template <class Pred>
bool EventStreamClient::wait(std::chrono::milliseconds timeout, Pred pred) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, pred);
}

bool EventStreamClient::wait_open(std::chrono::milliseconds timeout) {
  // An ended stream also stops the wait, so a failed connection gives false promptly instead of
  // using up the timeout.
  return wait(timeout, [this] { return m_opened || m_ended; }) && m_opened;
}

bool EventStreamClient::wait_for_events(std::size_t n, std::chrono::milliseconds timeout) {
  // Counts from the start of the stream, not from the last call: after two events, waiting for one
  // more means passing 3.
  return wait(timeout, [&] { return m_events.size() >= n; });
}

bool EventStreamClient::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
  // Searches the whole body so far, so text split over two pieces is still found.
  return wait(timeout, [&] { return m_body.find(text) != std::string::npos; });
}

bool EventStreamClient::wait_ended(std::chrono::milliseconds timeout) {
  return wait(timeout, [this] { return m_ended; });
}

std::vector<std::string> EventStreamClient::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::string EventStreamClient::body() const {
  std::lock_guard lock(m_mutex);
  return m_body;
}

base::HttpResponse EventStreamClient::head() const {
  std::lock_guard lock(m_mutex);
  return m_head;
}

}  // namespace nuvrel::test
