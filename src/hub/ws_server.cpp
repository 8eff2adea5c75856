#include "base/error_text.h"
#include "base/log.h"
#include "hub/access.h"
#include "hub/connections.h"
#include "hub/hub.h"
#include "hub/http_write.h"
#include "hub/tab_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace nuvrel::hub {

namespace http = beast::http;

namespace {

constexpr auto k_tuple = asio::as_tuple(asio::use_awaitable);

std::optional<std::string> header_value(const http::fields& fields, http::field name) {
  const auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  return std::string(it->value());
}

asio::awaitable<bool> answer(tcp::socket& stream, HttpResponse res,
                             const http::request<http::string_body>& req, bool keep_alive) {
  return write_response(stream, std::move(res), req.version(), keep_alive, req.method() == http::verb::head);
}

/// Upgrades the request and runs the tab's session on this connection.
asio::awaitable<void> upgrade(Hub& hub, tcp::socket&& stream,
                              const http::request<http::string_body>& req) {
  WsStream ws(std::move(stream));
  ws.read_message_max(hub.settings().max_message_bytes);
  ws.auto_fragment(false);
  auto [ec] = co_await ws.async_accept(req, k_tuple);
  if (ec) {
    base::log().printf("WebSocket upgrade error: {}", base::reason(ec));
    co_return;
  }
  auto session = std::make_shared<TabSession>(hub, std::move(ws));
  co_await session->run();
}

}  // namespace

asio::awaitable<void> serve_ws_connection(Hub& hub, tcp::socket stream) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(1024 * 1024);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, k_tuple);
    if (ec) break;
    const auto& req = parser.get();
    const bool keep_alive = req.keep_alive();
    if (auto refusal = refuse_access(hub.origins(), header_value(req, http::field::host), std::nullopt)) {
      co_await answer(stream, std::move(*refusal), req, false);
      break;
    }
    const auto target = req.target();
    if (target.substr(0, target.find('?')) != "/ws") {
      if (co_await answer(stream, HttpResponse::text_error(404, "404 page not found"), req, keep_alive)) {
        continue;
      }
      break;
    }
    if (auto origin = header_value(req, http::field::origin); origin && !hub.origins().allows(*origin)) {
      base::log().printf("WebSocket upgrade error: websocket: request origin not allowed: {}", *origin);
      co_await answer(stream, HttpResponse::text_error(403, "Forbidden"), req, false);
      break;
    }
    co_await upgrade(hub, std::move(stream), parser.release());
    co_return;
  }
  boost::system::error_code ignored;
  stream.shutdown(tcp::socket::shutdown_send, ignored);
  stream.close(ignored);
}

}  // namespace nuvrel::hub
