#include "hub/tab_session.h"

#include "base/big_buffer.h"
#include "base/error_text.h"
#include "base/json_read.h"
#include "base/log.h"
#include "hub/browser_records.h"
#include "hub/hub.h"
#include "hub/pending_answer.h"
#include "hub/task_end.h"
#include "protocol/jsonrpc.h"
#include "protocol/raw_json.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace nuvrel::hub {

namespace {

using base::log;

/// From this size on an answer's id is read from its text alone.
constexpr std::size_t k_large_answer_bytes = 64 * 1024;
/// Up to this size an answer leaves the read loop's buffer as a copy.
constexpr std::size_t k_copied_answer_bytes = 1024;

std::string close_code_name(std::uint16_t code) {
  switch (code) {
    case 1000: return "normal";
    case 1001: return "going away";
    case 1002: return "protocol error";
    case 1003: return "unsupported data";
    case 1005: return "no status";
    case 1006: return "abnormal closure";
    case 1007: return "invalid payload data";
    case 1008: return "policy violation";
    case 1009: return "message too big";
    case 1010: return "mandatory extension missing";
    case 1011: return "internal server error";
    case 1012: return "service restart";
    case 1013: return "try again later";
    default: return "";
  }
}

/// "websocket: close 1000 (normal): reason", the text of a close frame.
std::string close_error_text(const websocket::close_reason& reason) {
  // A close frame without a status reads as 1005, as the protocol reserves.
  const std::uint16_t code = reason.code == websocket::close_code::none ? 1005 : reason.code;
  std::string text = "websocket: close " + std::to_string(code);
  if (const auto name = close_code_name(code); !name.empty()) text += " (" + name + ")";
  if (!reason.reason.empty()) text += ": " + std::string(reason.reason.c_str());
  return text;
}

/// The request id an answer names, truncated toward zero when it is a number.
std::optional<std::int64_t> answer_id(const boost::json::value& id) {
  if (id.is_int64()) return id.get_int64();
  if (id.is_uint64()) {
    if (id.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return std::int64_t{0};
    return static_cast<std::int64_t>(id.get_uint64());
  }
  const double d = std::trunc(id.get_double());
  if (!(d > -9.2e18 && d < 9.2e18)) return std::int64_t{0};  // no request carries such an id
  return static_cast<std::int64_t>(d);
}

/// The request id of a number, truncated toward zero, from its text.
std::optional<std::int64_t> id_of_text(std::string_view text) {
  auto id = base::json_read::parse(text);
  if (!id || !id->is_number()) return std::nullopt;
  return answer_id(*id);
}

/// The request id an answer names, read from the id's own text without
/// checking the rest: for a large answer, whose waiter reads the whole answer
/// anyway and names what is wrong with it, and for one the reader refused,
/// whose waiter then reports the refusal at once instead of waiting out its
/// time-out.
std::optional<std::int64_t> unchecked_answer_id(std::string_view message) {
  const auto raw = protocol::raw_json::member(message, "id");
  if (!raw) return std::nullopt;
  return id_of_text(*raw);
}

}  // namespace

TabSession::TabSession(Hub& hub, WsStream ws) : m_hub(hub), m_ws(std::move(ws)) {}

asio::awaitable<void> TabSession::run() {
  log().write("New browser connection, waiting for hello...");
  try {
    if (co_await read_hello()) co_await read_loop();
  } catch (const std::exception& e) {
    log().printf("Browser connection ended by an error: {}", e.what());
  }
  deregister();
}

asio::awaitable<bool> TabSession::read_hello() {
  asio::steady_timer deadline(m_ws.get_executor(), m_hub.settings().hello_timeout);
  // The deadline and the read both complete on this connection's executor, but
  // an expiry already queued when the hello arrives is not undone by
  // cancel(): the flag tells it that the hello came first, so that it never
  // closes a tab that has just registered.
  deadline.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || self->m_hello_read) return;
    self->m_hello_timed_out = true;
    self->close();
  });
  auto [ec, n] = co_await m_ws.async_read(m_buffer, asio::as_tuple(asio::use_awaitable));
  m_hello_read = true;
  deadline.cancel();
  // A deadline that expired first has closed the connection; a read that
  // had already completed (Windows' completion ports never take one back)
  // must not register it all the same.
  if (ec || m_hello_timed_out) {
    log().printf("Failed to read hello message: {}", m_hello_timed_out ? "i/o timeout" : base::reason(ec));
    close();
    co_return false;
  }
  const std::string text = beast::buffers_to_string(m_buffer.data());
  m_buffer.consume(n);
  auto hello = parse_hello(text);
  if (!hello || !hello->valid()) {
    log().printf("Invalid hello message: {}", hello ? "<nil>" : hello.error().message);
    close();
    co_return false;
  }
  m_full_url = hello->full_url;
  auto replaced = m_hub.registry().register_org(
      OrgConnection{shared_from_this(), hello->hostname, hello->full_url, hello->org_id});
  if (replaced) {
    log().printf("Replacing existing connection for org: {}", m_full_url);
    replaced->close();
  }
  log().printf("Organization connected: {} (id: {})", m_full_url, hello->org_id);
  m_hub.notify_registered(m_full_url);
  co_return true;
}

asio::awaitable<void> TabSession::read_loop() {
  // Every read starts with room for a whole TCP frame, before the message's
  // size is known. A small message leaves in a copy of its own size and the
  // room is kept for the next read: a fresh room per message was a block too
  // large for the allocator's fast path, freed again a moment later. A large
  // message takes the room with it, handed on whole (an attachment's answer
  // is tens of megabytes, which a kept buffer would hold for good).
  std::string room;
  for (;;) {
    boost::system::error_code ec;
    {
      base::StringReadBuffer buffer(room, std::numeric_limits<std::size_t>::max());
      std::tie(ec, std::ignore) = co_await m_ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    }
    if (ec) {
      log_read_end(ec);
      co_return;
    }
    if (room.size() > k_copied_answer_bytes) {
      dispatch_answer(std::exchange(room, std::string()));
      continue;
    }
    std::string message(room);
    room.clear();
    dispatch_answer(std::move(message));
  }
}

void TabSession::dispatch_answer(std::string message) {
  // An attachment's answer is tens of megabytes: parsing it here only to
  // read the id would cost more than the rest of its way through the hub.
  if (message.size() >= k_large_answer_bytes) {
    if (auto id = unchecked_answer_id(message)) {
      if (auto slot = m_hub.registry().take_pending(*id)) slot->deliver(TabAnswer{std::move(message), {}});
      return;
    }
  }
  auto response = protocol::parse_response_document(message);
  if (!response) {
    log().printf("Failed to parse browser response from {}: {}", m_full_url, response.error().message);
    // Text the reader refuses (broken JSON, a number no double holds) may
    // still name its request.
    if (auto id = unchecked_answer_id(message)) {
      if (auto slot = m_hub.registry().take_pending(*id)) slot->deliver(TabAnswer{std::move(message), {}});
    }
    return;
  }
  if (!response->envelope.id.is_number()) {
    log().printf("Unexpected response ID type: {}", base::json_read::kind_name(response->envelope.id));
    return;
  }
  const auto id = answer_id(response->envelope.id);
  if (!id) return;
  if (auto slot = m_hub.registry().take_pending(*id)) slot->deliver(TabAnswer{std::move(message), std::move(*response)});
}

void TabSession::log_read_end(const boost::system::error_code& ec) {
  if (ec == websocket::error::closed) {
    const auto& reason = m_ws.reason();
    if (reason.code != websocket::close_code::going_away && reason.code != 1006) {
      log().printf("WebSocket read error for {}: {}", m_full_url, close_error_text(reason));
    }
    return;
  }
  if (ec == websocket::error::message_too_big) {
    log().printf("WebSocket read error for {}: message larger than {} bytes", m_full_url,
                 m_hub.settings().max_message_bytes);
  }
}

void TabSession::deregister() {
  m_closed = true;
  if (!m_full_url.empty() && m_hub.registry().deregister_if_current(m_full_url, this)) {
    log().printf("Organization disconnected: {}", m_full_url);
  }
  boost::system::error_code ignored;
  beast::get_lowest_layer(m_ws).close(ignored);
}

bool TabSession::send(std::string head, std::string rest, std::int64_t request_id) {
  if (m_closed) return false;
  // Dispatched, not posted: a caller already on this connection's executor
  // (with one io thread, every caller) starts the write at once instead of
  // taking another turn through the queue.
  asio::dispatch(m_ws.get_executor(),
                 [self = shared_from_this(), out = Outgoing{std::move(head), std::move(rest), request_id}]() mutable {
                   self->enqueue(std::move(out));
                 });
  return true;
}

void TabSession::close() {
  asio::post(m_ws.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    auto& socket = beast::get_lowest_layer(self->m_ws);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  });
}

void TabSession::enqueue(Outgoing out) {
  m_queue.push_back(std::move(out));
  if (!m_writing) write_next();
}

// A chain of completion handlers rather than a coroutine: a writer spawned
// per burst of messages cost a frame and a spawn for almost every call.
void TabSession::write_next() {
  try {
    if (m_queue.empty()) {
      m_writing = false;
      return;
    }
    m_writing = true;
    m_writing_out = std::move(m_queue.front());
    m_queue.pop_front();
    m_ws.text(true);
    const std::array<asio::const_buffer, 2> message{asio::buffer(m_writing_out.head),
                                                    asio::buffer(m_writing_out.rest)};
    m_ws.async_write(message,
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) { self->on_written(ec); });
  } catch (...) {
    fail_writer(std::current_exception());
  }
}

void TabSession::on_written(const boost::system::error_code& ec) {
  const std::int64_t request_id = std::exchange(m_writing_out.request_id, 0);
  // An attachment's request is tens of megabytes: not kept until the next.
  std::string().swap(m_writing_out.head);
  std::string().swap(m_writing_out.rest);
  try {
    if (ec) fail_request(request_id, ec);
  } catch (...) {
    fail_writer(std::current_exception());
    return;
  }
  write_next();
}

// A writer that throws would leave m_writing set and the queue stuck for
// good: fail what it still held and end the connection instead.
void TabSession::fail_writer(std::exception_ptr e) {
  log_task_failure("Browser connection writer for " + m_full_url, e);
  m_writing = false;
  m_closed = true;
  fail_request(std::exchange(m_writing_out.request_id, 0), asio::error::operation_aborted);
  while (!m_queue.empty()) {
    fail_request(m_queue.front().request_id, asio::error::operation_aborted);
    m_queue.pop_front();
  }
  close();
}

void TabSession::fail_request(std::int64_t request_id, const boost::system::error_code& ec) {
  if (request_id == 0) return;
  if (auto slot = m_hub.registry().take_pending(request_id)) slot->fail(ec);
}

}  // namespace nuvrel::hub
