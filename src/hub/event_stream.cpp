#include "hub/event_stream.h"

#include "base/log.h"
#include "hub/hub.h"
#include "hub/org_change_feed.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

#include <deque>
#include <memory>

namespace nuvrel::hub {

namespace http = beast::http;

namespace {

constexpr auto k_tuple = asio::as_tuple(asio::use_awaitable);

/// One stream's state, shared by its writer (the connection's coroutine),
/// its reader (which notices the client leaving) and the feed's listener.
/// Everything runs on the connection's executor.
class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  EventStream(Hub& hub, tcp::socket& socket, bool chunked)
      : m_hub(hub), m_socket(socket), m_chunked(chunked), m_wake(socket.get_executor()) {}

  void start_reading() {
    m_socket.async_read_some(asio::buffer(m_sink), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      // Once the writer is done the socket belongs to the connection again.
      if (ec || self->m_writer_done) {
        self->end(false);
        return;
      }
      self->start_reading();
    });
  }

  void push(std::string_view event) {
    if (m_ended) return;
    if (m_queue.size() >= m_hub.settings().event_queue_limit) {
      base::log().printf("MCP event stream closed: its client stopped reading ({} messages waiting)",
                         m_queue.size());
      end(true);
      return;
    }
    m_queue.emplace_back(event);
    m_wake.cancel();
  }

  /// Ends the stream; `cut` also closes the connection under a write that
  /// the client does not take.
  void end(bool cut) {
    if (m_ended) return;
    m_ended = true;
    m_wake.cancel();
    if (cut && !m_writer_done) {
      boost::system::error_code ignored;
      m_socket.shutdown(tcp::socket::shutdown_both, ignored);
      m_socket.close(ignored);
    }
  }

  asio::awaitable<void> write_loop() {
    const auto keep_alive = m_hub.settings().event_keep_alive;
    while (!m_ended) {
      if (m_queue.empty()) {
        m_wake.expires_after(keep_alive);
        auto [ec] = co_await m_wake.async_wait(k_tuple);
        // Cancelled: a message came, or the stream ended.
        if (ec || m_ended) continue;
        m_queue.emplace_back(k_keep_alive_comment);
      }
      const std::string message = framed(m_queue.front());
      m_queue.pop_front();
      auto [ec, n] = co_await asio::async_write(m_socket, asio::buffer(message), k_tuple);
      if (ec) break;
    }
    m_ended = true;
    m_writer_done = true;
  }

 private:
  std::string framed(std::string_view data) const {
    if (!m_chunked) return std::string(data);
    return fmt::format("{:x}\r\n{}\r\n", data.size(), data);
  }

  Hub& m_hub;
  tcp::socket& m_socket;
  const bool m_chunked;
  asio::steady_timer m_wake;
  std::deque<std::string> m_queue;
  char m_sink[512];
  bool m_ended = false;
  bool m_writer_done = false;
};

}  // namespace

asio::awaitable<void> serve_event_stream(Hub& hub, tcp::socket& socket, HttpResponse res, unsigned version) {
  const bool chunked = version >= 11;
  auto stream = std::make_shared<EventStream>(hub, socket, chunked);
  const auto ex = socket.get_executor();
  const std::weak_ptr<EventStream> weak = stream;
  // Before the head goes out, so that a client which sees its stream open
  // misses no change after that; what comes meanwhile waits in the queue.
  // Ended with this frame: no listener call reaches the stream afterwards
  // but the ones already posted, which find it ended.
  const auto subscription = hub.org_changes().subscribe(
      [ex, weak](const std::vector<std::string>&) {
        asio::post(ex, [weak] {
          if (auto s = weak.lock()) s->push(k_tools_list_changed_event);
        });
      },
      [ex, weak] {
        asio::post(ex, [weak] {
          if (auto s = weak.lock()) s->end(true);
        });
      });

  http::response<http::empty_body> msg{static_cast<http::status>(res.status), version};
  for (auto& [name, value] : res.headers) msg.set(name, value);
  if (chunked) msg.chunked(true);
  http::response_serializer<http::empty_body> serializer{msg};
  auto [ec, n] = co_await http::async_write_header(socket, serializer, k_tuple);
  if (ec) {
    stream->end(false);
    co_return;
  }
  boost::system::error_code ignored;
  socket.set_option(asio::socket_base::send_buffer_size(hub.settings().event_send_buffer), ignored);
  stream->start_reading();
  co_await stream->write_loop();
}

}  // namespace nuvrel::hub
