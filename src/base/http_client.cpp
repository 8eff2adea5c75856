/*
 * Performs one blocking HTTP request per call. http_get and http_post fill an HttpRequest for
 * http_exchange, which checks port and address, arms the calling thread's ExchangeInterrupt if
 * there is one, and runs run_exchange as a coroutine on a private io_context. The coroutine
 * connects, sends, reads head and body, and stores its outcome in the caller's HttpResult. An
 * interrupt from another thread only posts work to that io_context, so stream and ExchangeControl
 * stay with the exchange's thread. Arming comes before the run and disarming after it, while the
 * io_context still exists.
 */
#include "base/http_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <exception>

namespace nuvrel::base {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// Operations hand back their error code as a value instead of throwing, so run_exchange can pair
// it with the stage it had reached.
constexpr auto k_awaitable = asio::as_tuple(asio::use_awaitable);
constexpr char k_user_agent[] = "nuvrelcli";

bool equal_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z, so the locale plays no part and bytes outside ASCII must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One pointer per thread, so an interrupt set for one thread leaves exchanges on others alone. It
// is not owned.
thread_local ExchangeInterrupt* t_interrupt = nullptr;

HttpFailure failure(HttpStage stage, const error_code& ec) {
  return HttpFailure{stage, ec.message(), ec == beast::error::timeout, false};
}

// The stage is connect however far the exchange got, so `interrupted` has to be looked at before
// the stage.
HttpFailure interrupted_failure() { return HttpFailure{HttpStage::connect, "interrupted", false, true}; }

/// What an interrupt from another thread reaches: the stream of the
/// exchange, touched only on the exchange's own io_context.
struct ExchangeControl {
  // Null before the coroutine starts and again once it finishes; a cancel at those times only sets
  // the flag.
  beast::tcp_stream* stream = nullptr;
  bool cancelled = false;
};

http::request<http::string_body> build_message(const HttpRequest& in) {
  http::request<http::string_body> msg;
  msg.method_string(in.method);
  msg.target(in.target);
  // Beast writes a version as ten times the major number plus the minor, so this is HTTP/1.1.
  msg.version(11);
  // Only an IPv6 address contains a colon, and it needs brackets to set it apart from the port:
  // "::1" and 80 give "[::1]:80".
  const bool v6 = in.host.find(':') != std::string::npos;
  msg.set(http::field::host, (v6 ? "[" + in.host + "]" : in.host) + ":" + std::to_string(in.port));
  msg.set(http::field::user_agent, k_user_agent);
  // One exchange per connection: the peer may close as soon as it answered.
  msg.keep_alive(false);
  // set replaces a field of the same name, so the caller's headers win over those above, and of
  // two equal names in the list the last one stays.
  for (const auto& h : in.headers) msg.set(h.name, h.value);
  msg.body() = in.body;
  // Must follow the body, from whose size it works out the Content-Length.
  msg.prepare_payload();
  return msg;
}

HttpResponse to_response(http::response<http::string_body>&& msg) {
  HttpResponse out;
  out.status = static_cast<int>(msg.result_int());
  for (const auto& field : msg) {
    out.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  out.body = std::move(msg.body());
  return out;
}

/// The exchange as one coroutine on the caller's private io_context.
asio::awaitable<void> run_exchange(const HttpRequest& in, asio::ip::tcp::endpoint endpoint, HttpResult& out,
                                   ExchangeControl& control) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  control.stream = &stream;
  // Set once and not renewed between steps, so connecting, sending and both reads share one
  // deadline.
  if (in.timeout) stream.expires_after(*in.timeout);
  // Each return goes through here. The pointer is cleared first, so a cancel that runs later
  // cannot reach a stream that is gone; a shutdown error is ignored because the socket may never
  // have connected.
  auto finish = [&](HttpResult result) {
    control.stream = nullptr;
    error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream.close();
    out = std::move(result);
  };

  // Cancelling a stream ends only an operation already waiting on it. The flag is therefore
  // checked before each step, or a cancel that ran between two steps would be lost.
  if (control.cancelled) co_return finish(std::unexpected(interrupted_failure()));
  if (auto [ec] = co_await stream.async_connect(endpoint, k_awaitable); ec) {
    co_return finish(std::unexpected(failure(HttpStage::connect, ec)));
  }
  auto message = build_message(in);
  if (control.cancelled) co_return finish(std::unexpected(interrupted_failure()));
  if (auto [ec, n] = co_await http::async_write(stream, message, k_awaitable); ec) {
    co_return finish(std::unexpected(failure(HttpStage::send, ec)));
  }
  // Shared by both reads, since reading the head may already bring in part of the body.
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast applies a limit of its own unless told otherwise, so "no limit" has to be passed
  // explicitly.
  parser.body_limit(in.max_body ? boost::optional<std::uint64_t>(*in.max_body) : boost::none);
  // The answer to HEAD announces a length but carries no body.
  if (in.method == "HEAD") parser.skip(true);
  if (control.cancelled) co_return finish(std::unexpected(interrupted_failure()));
  if (auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, k_awaitable); ec) {
    // A declared length past the limit is refused with the head, but it is
    // the body that is too large: the answer itself did arrive.
    const auto stage = ec == http::error::body_limit ? HttpStage::receive_body : HttpStage::receive_head;
    co_return finish(std::unexpected(failure(stage, ec)));
  }
  if (control.cancelled) co_return finish(std::unexpected(interrupted_failure()));
  if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, k_awaitable); ec) {
    co_return finish(std::unexpected(failure(HttpStage::receive_body, ec)));
  }
  finish(to_response(parser.release()));
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equal_ascii_fold(h.name, name)) return h.value;
  }
  return {};
}

HttpResult http_exchange(const HttpRequest& request) {
  // Tested before the cast to unsigned short, which would turn 65616 into port 80.
  if (request.port < 1 || request.port > 65535) {
    return std::unexpected(HttpFailure{HttpStage::connect, "invalid port " + std::to_string(request.port), false, false});
  }
  error_code ec;
  const auto address = asio::ip::make_address(request.host, ec);
  if (ec) return std::unexpected(HttpFailure{HttpStage::connect, "invalid address " + request.host, false, false});
  const asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(request.port));

  asio::io_context io;
  ExchangeControl control;
  ExchangeInterrupt* const interrupt = t_interrupt;
  // The outer function runs on the raising thread and only posts; the inner one runs inside io.run
  // on this thread. Both refer to locals here, so the interrupt must be disarmed before they go.
  if (interrupt && !interrupt->arm([&io, &control] {
        asio::post(io, [&control] {
          control.cancelled = true;
          if (control.stream) control.stream->cancel();
        });
      })) {
    return std::unexpected(interrupted_failure());
  }
  HttpResult result = std::unexpected(HttpFailure{});
  // Rethrowing carries an exception from the coroutine out of io.run to the caller.
  asio::co_spawn(io, run_exchange(request, endpoint, result, control), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  // A raise in progress holds the lock disarm needs, so none can still be using `io` afterwards. A
  // raised interrupt overrides the result, even a complete answer, and replaces the cancelled
  // step's own error.
  if (interrupt && interrupt->disarm()) return std::unexpected(interrupted_failure());
  return result;
}

void ExchangeInterrupt::raise() {
  std::lock_guard lock(m_mutex);
  m_raised = true;
  // Called with the lock held, so disarm cannot return halfway through. The cancel function must
  // therefore not call back into this object, as the mutex is not recursive.
  if (m_cancel) m_cancel();
}

// Clears only the flag. Since disarm reads it at the end of an exchange, a reset before then hides
// the interrupt from that exchange.
void ExchangeInterrupt::reset() {
  std::lock_guard lock(m_mutex);
  m_raised = false;
}

bool ExchangeInterrupt::raised() const {
  std::lock_guard lock(m_mutex);
  return m_raised;
}

bool ExchangeInterrupt::arm(std::function<void()> cancel) {
  std::lock_guard lock(m_mutex);
  // Test and store share one lock: a raise either came earlier and is seen here, or comes later
  // and finds the function.
  if (m_raised) return false;
  m_cancel = std::move(cancel);
  return true;
}

bool ExchangeInterrupt::disarm() {
  std::lock_guard lock(m_mutex);
  m_cancel = nullptr;
  return m_raised;
}

void obey_interrupt(ExchangeInterrupt* interrupt) { t_interrupt = interrupt; }

HttpResult http_post(std::int64_t port, std::string_view target, std::string_view content_type, std::string body,
                     std::optional<std::chrono::milliseconds> timeout) {
  HttpRequest request;
  request.method = "POST";
  request.port = port;
  request.target = std::string(target);
  request.headers.push_back({"Content-Type", std::string(content_type)});
  request.body = std::move(body);
  request.timeout = timeout;
  return http_exchange(request);
}

HttpResult http_get(std::int64_t port, std::string_view target, std::optional<std::chrono::milliseconds> timeout) {
  HttpRequest request;
  request.port = port;
  request.target = std::string(target);
  request.timeout = timeout;
  return http_exchange(request);
}

}  // namespace nuvrel::base
