#include "base/big_buffer.h"
#include "base/log.h"
#include "hub/access.h"
#include "hub/connections.h"
#include "hub/event_stream.h"
#include "hub/hub.h"
#include "hub/http_write.h"
#include "hub/routes.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <expected>

namespace nuvrel::hub {

namespace http = beast::http;

namespace {

constexpr auto k_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t k_header_limit = 64 * 1024;
/// What a connection keeps of its read buffer between requests. Large
/// headers or a body read in big chunks grow the buffer; an idle keep-alive
/// connection gives the rest back, so that a thousand of them stay cheap.
constexpr std::size_t k_idle_buffer = 4 * 1024;

std::optional<std::string> header_value(const http::fields& fields, http::field name) {
  const auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  return std::string(it->value());
}

HttpRequest to_request(http::request<http::string_body>&& msg) {
  HttpRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  req.body = std::move(msg.body());
  return req;
}

bool is_head(const http::request_header<>& header) { return header.method() == http::verb::head; }

HttpResponse too_large(const Hub& hub) {
  return HttpResponse::text_error(
      413, "Request body too large: the limit is " + std::to_string(hub.settings().max_body_bytes) + " bytes");
}

/// The request of the header `head` has read, with `body`.
http::request<http::string_body> with_body(http::request_parser<http::empty_body>& head, std::string body) {
  auto header = head.release();
  http::request<http::string_body> msg{std::move(static_cast<http::request_header<>&>(header))};
  msg.body() = std::move(body);
  return msg;
}

/// Reads the body of the request whose header `head` has read. A body of
/// known length that the header's read already buffered (a small request
/// sent in one piece) is taken from there, without another read. A large
/// body of known length goes straight into room made for it at its final
/// size, in reads as large as the socket gives, rather than through the
/// parser's steps of 64 KiB in the connection's buffer.
asio::awaitable<std::expected<http::request<http::string_body>, boost::system::error_code>> read_body(
    Hub& hub, tcp::socket& stream, beast::flat_buffer& buffer, http::request_parser<http::empty_body>& head) {
  // The header's read has vetted the length against the limit.
  const auto length = head.content_length();
  if (length && *length <= buffer.size()) {
    const auto size = static_cast<std::size_t>(*length);
    std::string body(static_cast<const char*>(buffer.data().data()), size);
    buffer.consume(size);
    co_return with_body(head, std::move(body));
  }
  if (!length || *length < base::k_big_buffer_bytes) {
    http::request_parser<http::string_body> parser{std::move(head)};
    parser.body_limit(hub.settings().max_body_bytes);
    auto [ec, got] = co_await http::async_read(stream, buffer, parser, k_tuple);
    if (ec) co_return std::unexpected(ec);
    co_return parser.release();
  }
  const auto size = static_cast<std::size_t>(*length);
  std::string body;
  base::reserve_big(body, size);
  const std::size_t buffered = std::min(buffer.size(), size);
  body.assign(static_cast<const char*>(buffer.data().data()), buffered);
  buffer.consume(buffered);
  body.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  auto [ec, got] = co_await asio::async_read(stream, asio::buffer(body.data() + buffered, size - buffered), k_tuple);
  if (ec) co_return std::unexpected(ec);
  co_return with_body(head, std::move(body));
}

/// Reads one request and answers it; false when the connection is done.
asio::awaitable<bool> serve_one(Hub& hub, tcp::socket& stream, beast::flat_buffer& buffer) {
  http::request_parser<http::empty_body> head;
  head.header_limit(k_header_limit);
  head.body_limit(hub.settings().max_body_bytes);
  auto [ec, n] = co_await http::async_read_header(stream, buffer, head, k_tuple);
  if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) {
    co_return false;
  }
  if (ec == http::error::body_limit) {
    co_await write_response(stream, too_large(hub), head.get().version(), false, is_head(head.get()));
    co_return false;
  }
  if (ec) {
    co_await write_response(stream, HttpResponse::text_error(400, "Bad Request"), 11, false, false);
    co_return false;
  }
  const auto& header = head.get();
  const unsigned version = header.version();
  // Both outlive the header, which the body parser below takes over.
  const bool head_only = is_head(header);
  if (auto refusal = refuse_access(hub.origins(), header_value(header, http::field::host),
                                   header_value(header, http::field::origin))) {
    co_await write_response(stream, std::move(*refusal), version, false, head_only);
    co_return false;
  }
  if (beast::iequals(header[http::field::expect], "100-continue")) {
    http::response<http::empty_body> cont{http::status::continue_, version};
    auto [cont_ec, sent] = co_await http::async_write(stream, cont, k_tuple);
    if (cont_ec) co_return false;
  }
  auto body = co_await read_body(hub, stream, buffer, head);
  if (!body) {
    if (body.error() == http::error::body_limit) {
      co_await write_response(stream, too_large(hub), version, false, head_only);
    }
    co_return false;
  }
  const bool keep_alive = body->keep_alive();
  HttpResponse res = co_await route_mcp_request(hub, to_request(std::move(*body)));
  if (res.hold_open) {
    co_await serve_event_stream(hub, stream, std::move(res), version);
    co_return false;
  }
  co_return co_await write_response(stream, std::move(res), version, keep_alive, head_only);
}

}  // namespace

asio::awaitable<void> serve_mcp_connection(Hub& hub, tcp::socket stream) {
  beast::flat_buffer buffer;
  while (co_await serve_one(hub, stream, buffer)) {
    if (buffer.capacity() > k_idle_buffer) buffer.shrink_to_fit();
  }
  boost::system::error_code ignored;
  stream.shutdown(tcp::socket::shutdown_send, ignored);
  stream.close(ignored);
}

}  // namespace nuvrel::hub
