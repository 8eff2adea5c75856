// The hub writes its HTTP answers' headers itself; they must stay byte for
// byte what Beast's own serializer writes for the same answer.
#include "hub/http_write.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace nuvrel::hub {
namespace {

namespace http = beast::http;

/// What Beast writes for `res`: the whole message, or for HEAD the header
/// of the full answer with its Content-Length.
std::string beast_text(const HttpResponse& res, unsigned version, bool keep_alive, bool head) {
  std::ostringstream out;
  if (head) {
    http::response<http::empty_body> msg{static_cast<http::status>(res.status), version};
    for (const auto& [name, value] : res.headers) msg.set(name, value);
    msg.keep_alive(keep_alive);
    msg.content_length(res.body.size());
    out << msg;
  } else {
    http::response<http::string_body> msg{static_cast<http::status>(res.status), version};
    for (const auto& [name, value] : res.headers) msg.set(name, value);
    msg.keep_alive(keep_alive);
    msg.body() = res.body;
    msg.prepare_payload();
    out << msg;
  }
  return out.str();
}

HttpResponse with_headers(HttpResponse res, std::vector<std::pair<std::string, std::string>> headers) {
  for (auto& h : headers) res.headers.push_back(std::move(h));
  return res;
}

TEST(HttpWrite, HeadersAreWhatBeastWrites) {
  const std::vector<HttpResponse> answers{
      HttpResponse::json(R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n"),
      with_headers(HttpResponse::json("{}\n"), {{"MCP-Session-Id", "nuvrel-1"}}),
      HttpResponse::empty(202),
      HttpResponse::empty(200),
      HttpResponse::empty(405),
      HttpResponse::empty(204),
      HttpResponse::text_error(403, "Forbidden"),
      HttpResponse::text_error(413, "Request body too large: the limit is 10 bytes"),
      HttpResponse::text_error(404, "404 page not found"),
      // A header set twice keeps its last value; Connection tokens meet keep-alive.
      with_headers(HttpResponse::json("x"), {{"X-A", "1"}, {"x-a", "2"}, {"Connection", "upgrade"}}),
      with_headers(HttpResponse::empty(200), {{"Connection", "close"}}),
      with_headers(HttpResponse::empty(200), {{"Connection", "keep-alive"}}),
      with_headers(HttpResponse::json(std::string(100000, 'a')), {{"Content-Disposition", "attachment"}}),
  };
  for (const auto& answer : answers) {
    for (const unsigned version : {10u, 11u}) {
      for (const bool keep_alive : {false, true}) {
        for (const bool head : {false, true}) {
          HttpResponse res = answer;
          const std::string header = response_header(res, version, keep_alive, head);
          EXPECT_EQ(res.body, answer.body);
          const std::string want = beast_text(answer, version, keep_alive, head);
          EXPECT_EQ(head ? header : header + res.body, want)
              << "status " << answer.status << " version " << version << " keep-alive " << keep_alive << " head "
              << head;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nuvrel::hub
