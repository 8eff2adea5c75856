#include "base/http_client.h"

#include "base/deadline_socket.h"
#include "base/error_text.h"
#include "base/wake_pipe.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <stdexcept>
#include <thread>

namespace nuvrel::base {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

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
  return HttpFailure{stage, reason(ec), ec == beast::error::timeout, false};
}

// The stage is connect however far the exchange got, so `interrupted` has to be looked at before
// the stage.
HttpFailure interrupted_failure() { return HttpFailure{HttpStage::connect, "interrupted", false, true}; }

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

/// Connects and sends the request: the start both exchanges share.
std::expected<void, HttpFailure> send_request(const HttpRequest& in, DeadlineSocket& socket,
                                              const SocketAddress& address) {
  if (auto ec = socket.connect(address)) return std::unexpected(failure(HttpStage::connect, ec));
  auto message = build_message(in);
  error_code ec;
  http::write(socket, message, ec);
  if (ec) return std::unexpected(failure(HttpStage::send, ec));
  return {};
}

/// The exchange on a blocking socket: a short-lived client process makes
/// one call, and an io_context with its epoll set, wake-up and timer
/// descriptors cost it more than the call itself.
HttpResult run_exchange(const HttpRequest& in, DeadlineSocket& socket, const SocketAddress& address) {
  if (auto sent = send_request(in, socket, address); !sent) return std::unexpected(sent.error());
  error_code ec;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(in.max_body ? boost::optional<std::uint64_t>(*in.max_body) : boost::none);
  // The answer to HEAD announces a length but carries no body.
  if (in.method == "HEAD") parser.skip(true);
  http::read_header(socket, buffer, parser, ec);
  if (ec) {
    // A declared length past the limit is refused with the head, but it is
    // the body that is too large: the answer itself did arrive.
    const auto stage = ec == http::error::body_limit ? HttpStage::receive_body : HttpStage::receive_head;
    return std::unexpected(failure(stage, ec));
  }
  http::read(socket, buffer, parser, ec);
  if (ec) return std::unexpected(failure(HttpStage::receive_body, ec));
  return to_response(parser.release());
}

/// A pipe that an interrupt writes to, whose read end ends the exchange's
/// waits; made only when the thread obeys an interrupt. Like any failure to
/// set up an exchange's machinery, running out of descriptors throws.
WakePipe open_interrupt_pipe() {
  auto pipe = WakePipe::open(WakePipe::Reading::nonblocking);
  if (!pipe) throw std::runtime_error(pipe.error().message);
  return std::move(*pipe);
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equal_ascii_fold(h.name, name)) return h.value;
  }
  return {};
}

namespace {

using RunFn = std::function<HttpResult(DeadlineSocket&, const SocketAddress&)>;

/// The frame of every exchange: the address, the deadline, the interrupt,
/// and a socket that is shut down on every path before this returns.
HttpResult exchange_with(const HttpRequest& request, const RunFn& run) {
  if (request.port < 1 || request.port > 65535) {
    return std::unexpected(HttpFailure{HttpStage::connect, "invalid port " + std::to_string(request.port), false, false});
  }
  const auto address = numeric_address(request.host, static_cast<std::uint16_t>(request.port));
  if (!address) return std::unexpected(HttpFailure{HttpStage::connect, "invalid address " + request.host, false, false});

  std::optional<DeadlineSocket::Clock::time_point> deadline;
  if (request.timeout) deadline = DeadlineSocket::Clock::now() + *request.timeout;
  ExchangeInterrupt* const interrupt = t_interrupt;
  std::optional<WakePipe> wake;
  if (interrupt) {
    wake.emplace(open_interrupt_pipe());
    // The pipe outlives the arming: disarm() below runs before it closes.
    if (!interrupt->arm([&wake] { wake->notify(); })) return std::unexpected(interrupted_failure());
  }
  std::optional<HttpResult> result;
  try {
    DeadlineSocket socket(deadline, wake ? &*wake : nullptr);
    result = run(socket, *address);
    socket.shutdown();
  } catch (...) {
    // The interrupt must not keep a cancel function that wakes a closed pipe.
    if (interrupt) interrupt->disarm();
    throw;
  }
  if (interrupt && interrupt->disarm()) return std::unexpected(interrupted_failure());
  return std::move(*result);
}

/// The exchange of http_stream: the head as a response without a body,
/// then the body piece by piece, as it arrives.
HttpResult run_stream(const HttpRequest& in, DeadlineSocket& socket, const SocketAddress& address,
                      const StreamSink& sink) {
  if (auto sent = send_request(in, socket, address); !sent) return std::unexpected(sent.error());
  error_code ec;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  http::read_header(socket, buffer, parser, ec);
  if (ec) return std::unexpected(failure(HttpStage::receive_head, ec));
  HttpResponse head;
  head.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get()) {
    head.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  if (sink.on_head && !sink.on_head(head)) return head;
  char piece[4096];
  while (!parser.is_done()) {
    parser.get().body().data = piece;
    parser.get().body().size = sizeof piece;
    // Whatever one read brings is handed on at once: an event must not wait
    // for the ones after it to fill the piece.
    http::read_some(socket, buffer, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    const std::size_t got = sizeof piece - parser.get().body().size;
    if (got > 0 && sink.on_body && !sink.on_body(std::string_view(piece, got))) return head;
    if (ec) return std::unexpected(failure(HttpStage::receive_body, ec));
  }
  return head;
}

}  // namespace

HttpResult http_exchange(const HttpRequest& request) {
  return exchange_with(request, [&request](DeadlineSocket& socket, const SocketAddress& address) {
    return run_exchange(request, socket, address);
  });
}

HttpResult http_stream(const HttpRequest& request, const StreamSink& sink) {
  return exchange_with(request, [&](DeadlineSocket& socket, const SocketAddress& address) {
    return run_stream(request, socket, address, sink);
  });
}

void ExchangeInterrupt::raise() {
  std::lock_guard lock(m_mutex);
  m_raised = true;
  if (m_cancel) m_cancel();
  m_raised_cv.notify_all();
}

bool ExchangeInterrupt::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(m_mutex);
  return m_raised_cv.wait_until(lock, deadline, [this] { return m_raised; });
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

bool interrupted() { return t_interrupt && t_interrupt->raised(); }

bool sleep_until_interrupted(std::chrono::steady_clock::time_point deadline) {
  if (t_interrupt) return t_interrupt->wait_until(deadline);
  std::this_thread::sleep_until(deadline);
  return false;
}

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
