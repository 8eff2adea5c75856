/*
 * Sends JSON at the edge of what can be read through a running hub, from the client's side and
 * from the tab's. A test connects a tab to a HubFixture, scripts its replies with on_tool, makes
 * the call and then checks the client's answer, the requests the tab received or the log. The
 * script comes before the call, which the tab answers from it.
 */
#include "base/json_read.h"
#include "base/json_writer.h"
#include "support/hub_fixture.h"
#include "support/log_capture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>

namespace nuvrel::hub {
namespace {

using test::HubFixture;
using test::TabReply;

constexpr const char* k_org = "https://acme.nuvrel.com/";
constexpr const char* k_parse_error = R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"
                                      "\n";

/// A plugin configuration nested `depth` objects deep.
std::string deep_config(std::size_t depth) {
  // A depth of 2 gives {"k":{"k":[1.5,"<x>"]}}.
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"k":)";
  out += "[1.5,\"<x>\"]";
  return out + std::string(depth, '}');
}

// Both parts are pasted in as they stand, so a caller can pass number text such as 1e400 that no
// double could carry.
std::string tool_call(const std::string& arguments, const std::string& id = "1") {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"configure","arguments":)" +
         arguments + "}}";
}

TEST(HubJsonLimits, DeepValuesPassBothWays) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  // The tab's answer carries a member as deep as the arguments.
  tab->on_tool("configure", TabReply::result(R"({"content":[{"type":"text","text":"saved"}],"structuredContent":)" +
                                             deep_config(40) + "}"));
  for (const std::size_t depth : {std::size_t{40}, std::size_t{5000}}) {
    SCOPED_TRACE(depth);
    auto res = f.post(tool_call(R"({"config":)" + deep_config(depth) + "}"));
    ASSERT_TRUE(res);
    // The answer keeps content alone: the tab's structuredContent is not passed on.
    EXPECT_EQ(res->body, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"saved"}]}})"
                         "\n");
    ASSERT_FALSE(tab->requests().empty());
    const auto args = tab->requests().back().arguments();
    ASSERT_TRUE(args.is_object());
    EXPECT_EQ(base::to_json(args.at("config")), base::to_json(*base::json_read::parse(deep_config(depth))));
  }
}

TEST(HubJsonLimits, NumbersNoDoubleHoldsAreRefusedNotNulled) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  tab->on_tool("configure", TabReply::text("saved"));
  // The largest double is about 1.8e308, so 1e400 overflows. It is tried in the arguments, as the
  // id of a ping and as the id of a tool call; the refusal carries no id, even for the first body,
  // whose own id is 1.
  for (const std::string& body : {tool_call(R"({"x":1e400,"y":-1e400})"),
                                  std::string(R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})"),
                                  tool_call("{}", "1e400")}) {
    SCOPED_TRACE(body);
    auto res = f.post(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, k_parse_error);
  }
  EXPECT_TRUE(tab->requests().empty());
}

TEST(HubJsonLimits, TabAnswerWithAnUnreadableIdIsLogged) {
  test::LogCapture log;
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  tab->on_tool("configure", TabReply::raw(R"({"jsonrpc":"2.0","id":1e400,"result":{}})"));
  auto res = f.post(tool_call("{}"));
  ASSERT_TRUE(res);
  // An unreadable id cannot name the waiting call, so the reason is looked for in the log and the
  // client's answer is not compared.
  EXPECT_TRUE(log.wait_for("Failed to parse browser response from https://acme.nuvrel.com/: number out of range: 1e400"));
}

TEST(HubJsonLimits, TabAnswerWithANumberNoDoubleHoldsFailsTheCallAtOnce) {
  test::LogCapture log;
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  // The id is readable this time, so the error reaches the waiting call, although the bad number
  // sits in a member the client would not get.
  tab->on_tool("configure", TabReply::result(R"({"content":[{"type":"text","text":"saved"}],"structuredContent":{"x":1e400}})"));
  auto res = f.post(tool_call("{}"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"number out of range: 1e400"}})"
                       "\n");
  EXPECT_TRUE(log.contains("Failed to parse browser response from https://acme.nuvrel.com/: number out of range: 1e400"));
}

TEST(HubJsonLimits, TabAnswersWithHalfAnEmojiAreRead) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  tab->on_tool("configure", TabReply::text("cut \xF0\x9F\x98\x80 and cut \\ud83d"));
  // As a browser writes a text that ends in half an emoji.
  tab->on_tool("cut", TabReply::raw(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"cut \ud83d"}]}})"));
  EXPECT_EQ(f.call_tool_text("configure"), "cut \xF0\x9F\x98\x80 and cut \\ud83d");
  EXPECT_EQ(f.call_tool_text("cut"), "cut \xEF\xBF\xBD");
}

TEST(HubJsonLimits, AnAnswerThatCannotBeParsedFailsTheCallThatItNamesAtOnce) {
  const struct {
    const char* answer;
    const char* error;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"cut)", "incomplete JSON"},
      {R"({"jsonrpc":"2.0","id":1,"result":{"content":[}]}})", "syntax error"},
      {R"({"result":{"content":[{"type":"text","text":"\x"}]},"id":1})", "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case needs a new hub, whose first call has the id 1 that the answers name, and a new
    // log, since two cases share the text "syntax error".
    test::LogCapture log;
    HubFixture f;
    auto tab = f.connect_tab(k_org, "acme");
    tab->on_tool("configure", TabReply::raw(c.answer));
    auto res = f.post(tool_call("{}"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, std::string(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":")") + c.error +
                             "\"}}\n");
    EXPECT_TRUE(log.contains(std::string("Failed to parse browser response from https://acme.nuvrel.com/: ") + c.error));
  }
}

}  // namespace
}  // namespace nuvrel::hub
