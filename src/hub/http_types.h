#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvrel::hub {

class Hub;

/// A request as the route handlers see it: read whole, free of Beast types,
/// so handlers are plain functions that tests can call without sockets. The
/// header fields stay behind: the listener has vetted Host and Origin, and no
/// route reads any other.
struct HttpRequest {
  std::string method;
  /// The request target as sent ("/blob/download?workspace=w&blob=b").
  std::string target;
  std::string path;
  /// The query without its "?"; not decoded.
  std::string query;
  std::string body;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Send the status and headers at once and keep the response open as the
  /// MCP event stream until the client goes away.
  bool hold_open = false;

  /// A JSON answer: Content-Type application/json.
  static HttpResponse json(std::string body);
  /// A plain-text error answer: the message and a line feed, with
  /// Content-Type "text/plain; charset=utf-8" and X-Content-Type-Options nosniff.
  static HttpResponse text_error(unsigned status, std::string_view message);
  /// A status with an empty body.
  static HttpResponse empty(unsigned status);
};

using RouteHandler = std::function<boost::asio::awaitable<HttpResponse>(Hub&, const HttpRequest&)>;

}  // namespace nuvrel::hub
