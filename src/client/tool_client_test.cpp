/*
 * Runs call_tool against a local server that replies with fixed raw bytes, and checks both the
 * text or error that comes back and the requests that went out. The tests cover replies of many
 * shapes, the exact request bodies, and ports from which no response head arrives. Error texts are
 * compared in full where the wording is known here, and by prefix where a lower layer's own
 * message follows.
 */
#include "client/tool_client.h"

#include "support/canned_http_server.h"
#include "support/reserved_port.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace nuvrel::client {
namespace {

using test::CannedHttpServer;


TEST(CallTool, AnswersAndTheirTexts) {
  struct Case {
    const char* what;
    std::string raw;
    bool ok;
    std::string text;  // the result, or the error's text (a prefix when ends_open)
    bool prefix_only = false;
  };
  const auto ok200 = [](std::string_view body) { return CannedHttpServer::response(200, body); };
  // The status code does not decide a row: the 500 row succeeds through its body, and the 403 row
  // fails because an empty body is not JSON. The truncated row promises 100 bytes and sends 5, so
  // it fails after the head and must be reported as a read failure, not as a connection failure.
  const Case cases[] = {
      {"first text", ok200(R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]}})"), true, "one"},
      {"empty text is a success", ok200(R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text"}]}})"), true, ""},
      {"status ignored when the body answers", CannedHttpServer::response(500, R"({"result":{"content":[{"type":"text","text":"x"}]}})"), true, "x"},
      {"tool error text unchanged", ok200(R"({"result":{"content":[{"type":"text","text":"no Nuvrel organizations are connected. Please open Nuvrel in your browser"}],"isError":true}})"), false, "no Nuvrel organizations are connected. Please open Nuvrel in your browser"},
      {"no content", ok200(R"({"result":{"content":[]}})"), false, "unknown error"},
      {"null content", ok200(R"({"result":{"content":null}})"), false, "unknown error"},
      {"error flag without content", ok200(R"({"result":{"isError":true}})"), false, "unknown error"},
      {"json-rpc error", ok200(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params"}})"), false, "server error: Invalid params"},
      {"refused with empty body", CannedHttpServer::response(403, ""), false, "failed to parse response: ", true},
      {"garbage body", ok200("<html>"), false, "failed to parse response: ", true},
      {"array body", ok200("[1]"), false, "failed to parse response: ", true},
      {"missing result", ok200(R"({"jsonrpc":"2.0","id":1})"), false, "failed to parse tool result: ", true},
      {"result of wrong shape", ok200(R"({"result":{"content":"text"}})"), false, "failed to parse tool result: ", true},
      {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"res", false, "failed to read response: ", true},
  };
  for (const auto& c : cases) {
    CannedHttpServer server(c.raw);
    auto result = call_tool(server.port(), "t", {});
    // Has to stop the test on a mismatch, since the next line takes the value or the error
    // according to c.ok, not to what the result holds.
    ASSERT_EQ(result.has_value(), c.ok) << c.what;
    const std::string got = c.ok ? *result : result.error().message;
    if (c.prefix_only) {
      // The length check demands that some reason follows the prefix.
      EXPECT_TRUE(got.starts_with(c.text) && got.size() > c.text.size()) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.text) << c.what;
    }
  }
}

TEST(CallTool, SendsOneToolsCallToMcp) {
  CannedHttpServer server(CannedHttpServer::response(200, R"({"result":{"content":[{"type":"text","text":"{}"}]}})"));
  boost::json::object args{{"workspace", "W<1>"}, {"limit", 5}, {"a", true}};
  ASSERT_TRUE(call_tool(server.port(), "list_records", args));
  ASSERT_TRUE(call_tool(server.port(), "list_workspaces", {}));
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/mcp");
  EXPECT_EQ(got[0].host, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(got[0].content_type, "application/json");
  EXPECT_EQ(got[0].body,
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_records","arguments":{"a":true,"limit":5,"workspace":"W\u003c1\u003e"}}})");
  // With empty arguments the "arguments" key must be absent, not an empty object.
  EXPECT_EQ(got[1].body, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_workspaces"}})");
}

TEST(CallTool, UnreachableHubNamesThePort) {
  const std::string expected_tail =
      ". Start it first by running 'nuvrelcli' (or 'nuvrelcli mcp') and keep it open";
  const test::ReservedPort nobody_listens;
  const int port = nobody_listens.port();
  auto refused = call_tool(port, "t", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot connect to nuvrelcli on port " + std::to_string(port) + expected_tail);

  // A connection closed before any response head counts as unreachable, unlike a body cut short.
  CannedHttpServer hangs_up("");  // accepts, reads, closes without a word
  auto closed = call_tool(hangs_up.port(), "t", {});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message,
            "cannot connect to nuvrelcli on port " + std::to_string(hangs_up.port()) + expected_tail);

  // 70000 is above the highest port, 65535. Cut to 16 bits it would become 4464, so the expected
  // text also shows that the number is not wrapped on its way into the message.
  auto out_of_range = call_tool(70000, "t", {});
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message, "cannot connect to nuvrelcli on port 70000" + expected_tail);
}

}  // namespace
}  // namespace nuvrel::client
