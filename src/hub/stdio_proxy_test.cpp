/*
 * Pins the exact text the proxy produces without a hub: the error answer and the endpoint URL.
 * Each table row pairs a client message with the id member expected back, and the loop builds the
 * full answer around it. Both functions only build strings, so no server is needed.
 */
#include "hub/stdio_proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvrel::hub {
namespace {

TEST(StdioProxy, UnreachableAnswerWritesTheIdAsTheHubDoes) {
  struct Case {
    std::string message;
    std::string id_member;  // as it must appear, "" when left out
  };
  // 1e400 exceeds the largest double, so its id cannot be read and is dropped, as null is. The
  // array row fails the object check before its inner id is looked for.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"("id":7,)"},
      {R"({"jsonrpc":"2.0","id":"7","method":"ping"})", R"("id":"7",)"},
      {R"({"id":1.50,"method":"ping"})", R"("id":1.5,)"},
      {R"({"id":9223372036854775807})", R"("id":9223372036854775807,)"},
      {R"({"id":18446744073709551615})", R"("id":18446744073709551615,)"},
      {R"({"id":-9223372036854775808})", R"("id":-9223372036854775808,)"},
      {R"({"id":"a<b\"c"})", R"("id":"a\u003cb\"c",)"},
      {R"( { "method":"x", "id" : -0 } )", R"("id":0,)"},
      {R"({ "id": { "b" : [1, 2] , "a":"<&>" } })", R"("id":{"a":"\u003c\u0026\u003e","b":[1,2]},)"},
      {R"({"id":1e400})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"id":null})", ""},
      {R"([{"id":3}])", ""},
      {"42", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // `id_member` brings its own trailing comma, so an empty one still leaves valid JSON.
    EXPECT_EQ(unreachable_answer(c.message, "connect: Connection refused"),
              R"({"jsonrpc":"2.0",)" + c.id_member +
                  R"("error":{"code":-32000,"message":"Failed to reach nuvrelcli HTTP server: connect: Connection refused"}})");
  }
}

TEST(StdioProxy, EndpointUrl) { EXPECT_EQ(mcp_endpoint_url(13100), "http://127.0.0.1:13100/mcp"); }

}  // namespace
}  // namespace nuvrel::hub
