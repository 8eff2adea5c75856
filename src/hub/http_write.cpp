#include "hub/http_write.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <array>

namespace nuvrel::hub {

namespace http = beast::http;

namespace {

constexpr auto k_tuple = asio::as_tuple(asio::use_awaitable);

template <class Body>
http::response<Body> message(const HttpResponse& res, unsigned version, bool keep_alive) {
  http::response<Body> msg{static_cast<http::status>(res.status), version};
  // set() replaces a field of the same name, so of repeated headers only the last is sent.
  for (const auto& [name, value] : res.headers) msg.set(name, value);
  msg.keep_alive(keep_alive);
  return msg;
}

/// The header exactly as Beast's serializer writes it: the status line, each
/// field as "Name: value" in the message's order, and the empty line. Beast
/// still decides the fields (keep-alive, Content-Length); only its buffer
/// sequence machinery, which cost more per answer than the rest of writing
/// it, is left out.
std::string header_text(const http::response_header<>& msg) {
  const unsigned version = msg.version();
  const unsigned code = msg.result_int();
  std::string out;
  out.reserve(160);
  out += "HTTP/";
  out += static_cast<char>('0' + version / 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  out += static_cast<char>('0' + code / 100);
  out += static_cast<char>('0' + (code / 10) % 10);
  out += static_cast<char>('0' + code % 10);
  out += ' ';
  out += msg.reason();
  out += "\r\n";
  for (const auto& field : msg) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace

std::string response_header(HttpResponse& res, unsigned version, bool keep_alive, bool head) {
  if (head) {
    auto msg = message<http::empty_body>(res, version, keep_alive);
    msg.content_length(res.body.size());
    return header_text(msg);
  }
  // The body is lent to Beast so that prepare_payload() decides its fields.
  auto msg = message<http::string_body>(res, version, keep_alive);
  msg.body() = std::move(res.body);
  msg.prepare_payload();
  res.body = std::move(msg.body());
  return header_text(msg);
}

asio::awaitable<bool> write_response(tcp::socket& stream, HttpResponse res, unsigned version, bool keep_alive,
                                     bool head) {
  const std::string header = response_header(res, version, keep_alive, head);
  if (head) res.body.clear();
  // Header and body in one system call.
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(header), asio::buffer(res.body)};
  auto [ec, n] = co_await asio::async_write(stream, buffers, k_tuple);
  co_return !ec && keep_alive;
}

}  // namespace nuvrel::hub
