/*
 * Turns a finished HttpResponse into a Beast message, writes it and tells the caller whether to
 * read another request. HEAD and other answers share the same header building and differ only in
 * body type and in how the length is set.
 */
#include "hub/http_write.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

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

}  // namespace

asio::awaitable<bool> write_response(beast::tcp_stream& stream, HttpResponse res, unsigned version, bool keep_alive,
                                     bool head) {
  boost::system::error_code ec;
  if (head) {
    auto msg = message<http::empty_body>(res, version, keep_alive);
    // An empty_body message knows nothing of the real size, so it is given here: an 18-character
    // text_error message announces 19, line feed included.
    msg.content_length(res.body.size());
    std::tie(ec, std::ignore) = co_await http::async_write(stream, msg, k_tuple);
  } else {
    auto msg = message<http::string_body>(res, version, keep_alive);
    msg.body() = std::move(res.body);
    // Must follow the body's move, as it derives Content-Length from the body.
    msg.prepare_payload();
    std::tie(ec, std::ignore) = co_await http::async_write(stream, msg, k_tuple);
  }
  co_return !ec && keep_alive;
}

}  // namespace nuvrel::hub
