/*
 * Exercises the MCP endpoint over real loopback connections to a hub started by the fixture. Most
 * tests are tables: each row is sent as one request and its status, headers or exact body
 * compared. The event stream and the interim 100 answer depend on timing and order within one
 * connection, so they have tests of their own. No tab is connected, so the answers come from the
 * hub itself.
 */
#include "base/version.h"
#include "support/hub_fixture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::hub {
namespace {

namespace json = boost::json;
using test::HubFixture;

// Compares whole bodies, so member order, compact form and the presence or absence of id are part
// of what is checked.
TEST(McpEndpointTest, JsonRpcAnswers) {
  HubFixture f;
  struct Case {
    const char* name;
    std::string body;
    const char* want;  // whole response body, without its line feed
  };
  // The large id exceeds the signed 64-bit maximum, 9223372036854775807, but fits an unsigned one;
  // passing through a double would change its digits. An array is refused as a parse error because
  // a body must be one request object. Text behind the first complete value is ignored, even when
  // it is malformed.
  const Case cases[] = {
      {"not json", "hello", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"batch array", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"empty body", "", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"wrong version", R"({"jsonrpc":"1.0","id":"a","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32600,"message":"Invalid Request"}})"},
      {"ping", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {"ping with a large id", R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":12345678901234567890,"result":{}})"},
      {"only the first value counts", R"({"jsonrpc":"2.0","id":1,"method":"ping"} {"garbage")",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"notifications/cancelled"})",
       R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"}})"},
      {"unknown method", R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found"}})"},
      {"initialize with string params", R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":"x"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params"}})"},
      {"tools/call without params", R"({"jsonrpc":"2.0","id":4,"method":"tools/call"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params"}})"},
      {"tools/call with bad arguments", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"x","arguments":[]}})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params"}})"},
  };
  for (const auto& c : cases) {
    auto res = f.post(c.body);
    ASSERT_TRUE(res) << c.name;
    // Protocol errors are still HTTP successes; the failure is in the body.
    EXPECT_EQ(res->status, 200) << c.name;
    EXPECT_EQ(res->header("Content-Type"), "application/json") << c.name;
    EXPECT_EQ(res->body, std::string(c.want) + "\n") << c.name;
  }
}

// A version the server knows is echoed; an unknown or absent one gets 2025-11-25.
TEST(McpEndpointTest, InitializeAnswersInTheClientsVersionWithSessionId) {
  HubFixture f;
  struct Case {
    const char* params;
    const char* version;  // the answer's protocolVersion
  };
  // An empty params string stands for a request without that member, which differs from the last
  // row, where params is present but names no version.
  const Case cases[] = {
      {"", "2025-11-25"},
      {R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}})", "2024-11-05"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2025-06-18","capabilities":{"roots":{"listChanged":true}}})", "2025-06-18"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2099-01-01"})", "2025-11-25"},
      {R"({"capabilities":{}})", "2025-11-25"},
  };
  for (const auto& c : cases) {
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize")";
    // The body is still open here; its closing brace is added when it is posted.
    if (*c.params) body += std::string(",\"params\":") + c.params;
    auto res = f.post(body + "}");
    ASSERT_TRUE(res);
    // Just the prefix is compared, because the rest of the id is generated for each session.
    EXPECT_TRUE(res->header("MCP-Session-Id").starts_with("nuvrel-")) << res->header("MCP-Session-Id");
    const auto result = json::parse(res->body).at("result");
    EXPECT_EQ(result.at("protocolVersion"), c.version) << c.params;
    // The client's own capabilities do not change this: the row announcing roots gets the same
    // answer as the others.
    EXPECT_EQ(json::serialize(result.at("capabilities")), R"({"tools":{"listChanged":true}})");
    EXPECT_EQ(result.at("serverInfo").at("name"), "nuvrelcli");
    EXPECT_EQ(result.at("serverInfo").at("version").as_string(), base::version_string());
    EXPECT_TRUE(result.at("instructions").as_string().starts_with("Nuvrel MCP Server - "));
  }
}

// GET has its own test, since its response does not end and would stall this loop.
TEST(McpEndpointTest, HttpMethodsAndPaths) {
  HubFixture f;
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* want_body;
  };
  // The last two rows send the same ping to "/" and to an unrelated path, showing that paths
  // without a route of their own reach the MCP endpoint. The 202 and 405 rows also require an
  // empty body.
  const Case cases[] = {
      {"PUT", "/mcp", "", 405, ""},
      {"DELETE", "/mcp", "", 200, ""},
      {"POST", "/mcp", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
      {"POST", "/", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 200, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"},
      {"POST", "/any/other/path", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 200,
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"},
  };
  for (const auto& c : cases) {
    // The request is built by hand because the table varies the HTTP method, not just the body and
    // path.
    base::HttpRequest req;
    req.method = c.method;
    req.port = f.mcp_port();
    req.target = c.target;
    req.body = c.body;
    auto res = base::http_exchange(req);
    ASSERT_TRUE(res) << c.method << " " << c.target;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res->body, c.want_body) << c.method << " " << c.target;
  }
}

TEST(McpEndpointTest, GetHoldsAnEventStreamOpen) {
  HubFixture f;
  base::HttpRequest req;
  req.method = "GET";
  req.port = f.mcp_port();
  req.target = "/mcp";
  // The wait always runs to this deadline, so it sets how long the test takes.
  req.timeout = std::chrono::milliseconds(400);
  auto res = base::http_exchange(req);
  // The head arrives at once; the body never ends, so the client's deadline ends the exchange.
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().timed_out);
  // Timing out in the body stage shows that the head had already arrived; a server that never
  // answered would time out at an earlier stage.
  EXPECT_EQ(res.error().stage, base::HttpStage::receive_body);
}

// Each row sets one header and posts the same valid ping, so a 403 can only come from that header.
TEST(McpEndpointTest, RefusesForeignHostsAndOrigins) {
  HubFixture f;
  struct Case {
    std::vector<base::HttpHeader> headers;
    int status;
  };
  // Allowed origins include a local page on another port, 5173, and a Host without a port is
  // accepted as well.
  const Case cases[] = {
      {{{"Origin", "https://evil.example"}}, 403},
      {{{"Origin", "https://app.nuvrel.com"}}, 200},
      {{{"Origin", "http://localhost:5173"}}, 200},
      {{{"Host", "attacker.example:13100"}}, 403},
      {{{"Host", "localhost"}}, 200},
  };
  for (const auto& c : cases) {
    auto res = f.post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "/mcp", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.headers[0].name << ": " << c.headers[0].value;
  }
}

TEST(McpEndpointTest, AnswersExpectContinueAndLargeBodies) {
  HubFixture f;
  // A body well past Beast's 1 MB default, announced with Expect: 100-continue
  // as curl does: the body goes out only after the interim answer.
  const std::string body = R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":")" +
                           std::string(3 * 1024 * 1024, 'x') + "\"}}";
  // A plain socket is used so that the test controls when the head and the body are sent.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), f.mcp_port()});
  // Connection: close makes the server end the connection after its answer, which is what ends the
  // final read below.
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(head));
  std::string interim;
  // Waiting here before sending the body is the point of the test: a server that kept silent until
  // the body came would leave both sides waiting.
  boost::asio::read_until(socket, boost::asio::dynamic_buffer(interim), "\r\n\r\n");
  EXPECT_TRUE(interim.starts_with("HTTP/1.1 100 Continue\r\n")) << interim;
  // read_until may take in bytes beyond the blank line, so those are kept as the start of the
  // final response.
  interim.erase(0, interim.find("\r\n\r\n") + 4);
  boost::asio::write(socket, boost::asio::buffer(body));
  std::string rest = interim;
  boost::system::error_code ec;
  // With no length given, the read goes on until the server closes. That end is reported as an
  // error, and the overload taking ec keeps it from throwing.
  boost::asio::read(socket, boost::asio::dynamic_buffer(rest), ec);
  EXPECT_TRUE(rest.starts_with("HTTP/1.1 200 OK\r\n")) << rest;
  // The blank line in the expected ending ties the JSON to the whole body, with nothing before or
  // after it.
  EXPECT_TRUE(rest.ends_with("\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n")) << rest;
}

TEST(McpEndpointTest, RefusesBodiesPastTheLimit) {
  auto settings = HubFixture::fast_settings();
  // The limit has to be set before the fixture is built, since the hub receives its settings at
  // construction.
  settings.max_body_bytes = 1024;
  HubFixture f(settings);
  // Spaces alone are not JSON, so if this body got as far as the parser the answer would be a
  // parse error with status 200; the 413 shows that the size was checked first.
  auto res = f.post(std::string(4096, ' '));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "Request body too large: the limit is 1024 bytes\n");
}

}  // namespace
}  // namespace nuvrel::hub
