/*
 * Runs a real hub against fake browser tabs over its WebSocket port and checks registration,
 * request matching, time-outs and the calls offered to other threads. Most tests build a
 * HubFixture, connect a FakeTab with scripted replies, call a tool through the hub, then compare
 * the text, the log or the registry. A LogCapture is declared before the hub, so it sees the hub's
 * lines from the start and outlives it. Since the hub works on its own threads, effects without a
 * reply are awaited through the log.
 */
#include "hub/bridge.h"

#include "support/hub_fixture.h"
#include "support/log_capture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>

namespace nuvrel::hub {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::FakeTab;
using test::HubFixture;
using test::LogCapture;
using test::TabReply;

// Serves as both the tab's full URL and the registry key. Expected log lines and error texts below
// spell it out, so they must change along with it.
constexpr const char* k_org = "https://acme.nuvrel.com/";

TEST(BrowserBridgeTest, HelloRegistersTheTab) {
  LogCapture log;
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
  EXPECT_TRUE(log.contains("New browser connection, waiting for hello..."));
  EXPECT_TRUE(log.wait_for("Organization connected: https://acme.nuvrel.com/ (id: org-acme.nuvrel.com)"));
  EXPECT_EQ(get_connected_orgs(f.hub()), std::vector<std::string>{k_org});
  EXPECT_TRUE(is_org_connected(f.hub(), k_org));
  tab->drop();
  // The hub notices the drop on its own time; waiting for this line first keeps the registry check
  // below from running too early.
  ASSERT_TRUE(log.wait_for("Organization disconnected: https://acme.nuvrel.com/"));
  EXPECT_FALSE(is_org_connected(f.hub(), k_org));
}

// The first two rows are readable JSON with unacceptable content, so the log shows "<nil>" where a
// parse error would stand. The silent tab is refused by the hello deadline instead. In each case
// the tab is closed and nothing is registered.
TEST(BrowserBridgeTest, BadHellosAreRefused) {
  struct Case {
    const char* name;
    FakeTab::Options options;
    const char* log_line;
  };
  // With send set to false the tab connects but says nothing, leaving the test to stay silent or
  // send its own first message.
  auto options = [](std::string type, std::string url, bool send = true) {
    FakeTab::Options o;
    o.hello_type = std::move(type);
    o.full_url = std::move(url);
    o.send_hello = send;
    return o;
  };
  const Case cases[] = {
      {"type in other case", options("Hello", k_org), "Invalid hello message: <nil>"},
      {"empty full URL", options("hello", ""), "Invalid hello message: <nil>"},
      {"silence", options("hello", k_org, false), "Failed to read hello message: i/o timeout"},
  };
  for (const auto& c : cases) {
    // A fresh log and hub for each row, so that a line logged for an earlier row cannot satisfy a
    // later one.
    LogCapture log;
    HubFixture f;
    FakeTab tab(f.ws_port(), c.options);
    EXPECT_TRUE(tab.wait_closed(3s)) << c.name;
    EXPECT_TRUE(log.wait_for(c.log_line)) << c.name;
    EXPECT_TRUE(get_connected_orgs(f.hub()).empty()) << c.name;
  }
  // Text that is not JSON must log a real parse error after the colon. Its wording is left open:
  // only the start of the line and the absence of "<nil>" are checked.
  LogCapture log;
  HubFixture f;
  FakeTab tab(f.ws_port(), options("hello", k_org, false));
  tab.send_raw("not json");
  EXPECT_TRUE(tab.wait_closed(3s));
  EXPECT_TRUE(log.wait_for("Invalid hello message: "));
  EXPECT_FALSE(log.contains("Invalid hello message: <nil>"));
}

TEST(BrowserBridgeTest, TheHelloDeadlineNeverClosesARegisteredTab) {
  // Deadlines of a few milliseconds make the hello and its deadline finish
  // together, in either order. Whichever wins, a tab that was registered
  // must stay served: an expiry queued just before the hello was read used
  // to close it right after its registration.
  for (int i = 0; i < 40; ++i) {
    auto settings = HubFixture::fast_settings();
    // Forty rounds over i % 4 try each deadline of 0, 1, 2 and 3 ms ten times, as one round shows
    // only one order of events.
    settings.hello_timeout = std::chrono::milliseconds(i % 4);
    LogCapture log;
    HubFixture f(settings);
    FakeTab tab(f.ws_port(), k_org, "acme");
    tab.on_tool("t", TabReply::text("served"));
    // Either outcome is acceptable, so the wait ends on whichever line appears first.
    ASSERT_TRUE(test::eventually([&] { return log.contains("Organization connected") || log.contains("Failed to read hello"); }));
    if (!log.contains("Organization connected")) continue;  // the deadline came first: refused, never registered
    // A served call proves more than a registry entry would: the connection itself must still work
    // after the deadline has passed.
    EXPECT_EQ(f.call_tool_text("t"), "served") << "deadline " << i % 4 << " ms";
    EXPECT_FALSE(tab.closed());
  }
}

// Each refusal changes one thing: the path, then the Origin, then the Host. The last tab shows
// that a permitted Origin gets through, even though its host differs from that of the
// organization's URL.
TEST(BrowserBridgeTest, WebSocketListenerChecksPathHostAndOrigin) {
  LogCapture log;
  HubFixture f;
  auto res = base::http_get(f.ws_port(), "/other");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);

  FakeTab::Options evil;
  evil.full_url = k_org;
  evil.origin = "https://evil.example";
  // The FakeTab constructor throws when the upgrade is refused, so no tab exists afterwards.
  EXPECT_THROW(FakeTab(f.ws_port(), evil), std::runtime_error);
  EXPECT_TRUE(log.wait_for("WebSocket upgrade error: "));

  FakeTab::Options rebound;
  rebound.full_url = k_org;
  rebound.host = "attacker.example:13101";
  EXPECT_THROW(FakeTab(f.ws_port(), rebound), std::runtime_error);

  FakeTab::Options app;
  app.full_url = k_org;
  app.origin = "https://app.nuvrel.com";
  auto tab = f.connect_tab(app);
  EXPECT_TRUE(is_org_connected(f.hub(), k_org));
}

TEST(BrowserBridgeTest, ReplacementKeepsTheKeyAndClosesTheOldTab) {
  LogCapture log;
  HubFixture f;
  auto first = f.connect_tab(k_org, "acme");
  first->on_tool("who", TabReply::text("first"));
  auto second = f.connect_tab(k_org, "acme");
  second->on_tool("who", TabReply::text("second"));
  // Waiting for the old tab to close first gives the checks below something to catch: its ending
  // must neither remove the new tab, which has the same key, nor be logged as a read error.
  EXPECT_TRUE(first->wait_closed());
  EXPECT_TRUE(log.contains("Replacing existing connection for org: https://acme.nuvrel.com/"));
  EXPECT_EQ(f.call_tool_text("who"), "second");
  EXPECT_FALSE(log.contains("Organization disconnected"));
  EXPECT_FALSE(log.contains("WebSocket read error"));
  EXPECT_TRUE(is_org_connected(f.hub(), k_org));
}

// Code 1000 is logged although it is a normal close, while 1001 passes silently. Code 4000 has no
// name, so its line lacks the parenthesis that 1000 gets.
TEST(BrowserBridgeTest, CloseCodesThatAreLogged) {
  struct Case {
    std::uint16_t code;
    const char* logged;  // nullptr: no read-error line
  };
  const Case cases[] = {
      {1000, "WebSocket read error for https://acme.nuvrel.com/: websocket: close 1000 (normal): bye"},
      {1001, nullptr},
      {4000, "WebSocket read error for https://acme.nuvrel.com/: websocket: close 4000: bye"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    HubFixture f;
    auto tab = f.connect_tab(k_org, "acme");
    tab->close(c.code, "bye");
    // The disconnect line is awaited before the read-error line is looked for, so the absence
    // checked for 1001 is not just a matter of looking too soon.
    ASSERT_TRUE(log.wait_for("Organization disconnected: https://acme.nuvrel.com/")) << c.code;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.code;
    } else {
      EXPECT_FALSE(log.contains("WebSocket read error")) << c.code;
    }
  }
}

TEST(BrowserBridgeTest, AnswersAreMatchedByNumericIdTruncated) {
  LogCapture log;
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  // Answers with a fractional id (taken as its integer part), after first
  // sending a string id that matches nothing.
  tab->set_responder([&](const test::TabRequest& req) {
    const auto id = req.id.as_int64();
    // For id 1 the tab first sends the string "1" with the text "wrong", then the number 1.7 with
    // "right". Getting "right" shows that the string was not converted and that 1.7 was cut to 1.
    tab->send_raw(R"({"jsonrpc":"2.0","id":")" + std::to_string(id) +
                  R"(","result":{"content":[{"type":"text","text":"wrong"}]}})");
    return TabReply::raw(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                         R"(.7,"result":{"content":[{"type":"text","text":"right"}]}})");
  });
  EXPECT_EQ(f.call_tool_text("any"), "right");
  EXPECT_TRUE(log.wait_for("Unexpected response ID type: string"));
  // Neither an unreadable message nor one without an id ends the connection: the second is still
  // read and logged after the first.
  tab->send_raw("{broken");
  EXPECT_TRUE(log.wait_for("Failed to parse browser response from https://acme.nuvrel.com/: "));
  tab->send_raw(R"({"jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(log.wait_for("Unexpected response ID type: <nil>"));
}

TEST(BrowserBridgeTest, FirstRequestOfAFreshHubHasIdOne) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  tab->on_tool("t", TabReply::text("ok"));
  f.call_tool_text("t");
  f.call_tool_text("t");
  const auto requests = tab->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The exact text pins the member order, the numbering from 1 and the missing "arguments" member.
  // The second call then gets id 2, so ids are counted up within the hub.
  EXPECT_EQ(requests[0].raw, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t"}})");
  EXPECT_EQ(requests[1].id, 2);
}

TEST(BrowserBridgeTest, TimeOutsAndLateAnswers) {
  LogCapture log;
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  tab->on_tool("slow", TabReply::never());
  tab->on_tool("next", TabReply::text("next"));
  const auto started = std::chrono::steady_clock::now();
  const auto result = f.call_tool("slow");
  // Only a lower bound is checked, so a slow machine cannot fail the test. It must not exceed the
  // request time-out in the fixture's fast settings.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  // A time-out reaches the agent as a tool result with isError set, not as a JSON-RPC error.
  EXPECT_EQ(json::serialize(result),
            R"({"content":[{"type":"text","text":"Error forwarding to https://acme.nuvrel.com/: timeout waiting for response from https://acme.nuvrel.com/"}],"isError":true})");
  // The time-out itself must remove the pending entry; the late answer has not been sent yet.
  EXPECT_EQ(f.hub().registry().pending_count(), 0u);
  // The answer comes after the time-out and is dropped without a word; the
  // tab's messages are read in order, so once the next call is answered the
  // late one has been read too.
  const auto late_id = json::serialize(tab->requests().back().id);
  tab->send_raw(R"({"jsonrpc":"2.0","id":)" + late_id + R"(,"result":{"content":[{"type":"text","text":"late"}]}})");
  EXPECT_EQ(f.call_tool_text("next"), "next");
  EXPECT_EQ(f.hub().registry().pending_count(), 0u);
  EXPECT_FALSE(log.contains("Unexpected"));
  EXPECT_FALSE(log.contains("Failed to parse"));
}

// One timer serves every waiting request: a request with a nearer deadline
// than those already waiting must still end at its own, and one answered in
// time must not be ended by the timer set for it.
TEST(BrowserBridgeTest, EachRequestEndsAtItsOwnDeadline) {
  auto settings = HubFixture::fast_settings();
  // The two settings govern different callers: hub_call_timeout the blocking call below,
  // request_timeout the calls made through call_tool_text. That puts a ten-minute wait and 300 ms
  // waits in the same hub.
  settings.hub_call_timeout = std::chrono::minutes(10);
  settings.request_timeout = 300ms;
  HubFixture f(settings);
  auto tab = f.connect_tab(k_org, "acme");
  tab->on_tool("slow", TabReply::never());
  tab->on_tool("quick", TabReply::text("quick"));
  auto slow_call = std::async(std::launch::async, [&] { return f.hub().call_browser_tool_blocking(k_org, "slow", {}); });
  // The long wait must be in place before the short ones start, so that each of them brings a
  // nearer deadline than the one already watched.
  ASSERT_TRUE(tab->wait_for_requests(1));
  const std::string timeout_text =
      "Error forwarding to https://acme.nuvrel.com/: timeout waiting for response from https://acme.nuvrel.com/";
  // Repeating the pair checks that the timer is set again after it has fired, and that the quick
  // call's unused deadline does no harm to the next round.
  for (int round = 0; round < 3; ++round) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(f.call_tool_text("slow"), timeout_text);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(f.call_tool_text("quick"), "quick");
  }
  // Just the ten-minute call is left: the short calls have removed their entries, whether answered
  // or timed out.
  EXPECT_EQ(f.hub().registry().pending_count(), 1u);
  EXPECT_EQ(slow_call.wait_for(0s), std::future_status::timeout);
  // Stopping the hub must end the remaining wait with an error; otherwise get() below would block
  // for the rest of the ten minutes.
  f.hub().stop();
  EXPECT_FALSE(slow_call.get());
}

TEST(BrowserBridgeTest, RequestsOnATabThatGoesAwayWaitForTheirTimeOut) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  tab->on_tool("t", TabReply::never());
  auto call = std::async(std::launch::async, [&] { return f.call_tool_text("t"); });
  // The drop must come after the request has reached the tab, or the call would fail for want of a
  // connection instead of waiting.
  ASSERT_TRUE(tab->wait_for_requests(1));
  const auto dropped = std::chrono::steady_clock::now();
  tab->drop();
  EXPECT_EQ(call.get(), "Error forwarding to https://acme.nuvrel.com/: timeout waiting for response from https://acme.nuvrel.com/");
  // The bound is lower than in the time-out test because the wait began before the drop, so part
  // of it has already passed.
  EXPECT_GE(std::chrono::steady_clock::now() - dropped, 1000ms);
  // A new call finds no organization at all and gets a different error from the one that was
  // already under way.
  EXPECT_EQ(f.call_tool_text("t"), "no Nuvrel organizations are connected. Please open Nuvrel in your browser");
}

// The wanted text is compared as a prefix, because the parser's own words follow "failed to parse
// response: ". The rows cover success, a JSON-RPC error, a tool error, empty content, a missing
// result and broken JSON.
TEST(BrowserBridgeTest, ParseToolResultText) {
  struct Case {
    const char* raw;
    bool ok;
    const char* want;
  };
  const Case cases[] = {
      {R"({"id":1,"result":{"content":[{"type":"text","text":"hi"}]}})", true, "hi"},
      {R"({"id":1,"error":{"code":-1,"message":"nope"}})", false, "tool error: nope"},
      {R"({"id":1,"result":{"content":[{"type":"text","text":"bad"}],"isError":true}})", false, "tool error: bad"},
      {R"({"id":1,"result":{"content":[]}})", false, "tool error: unknown error"},
      {R"({"id":1})", false, "failed to parse tool result: unexpected end of JSON input"},
      {"[", false, "failed to parse response: "},
  };
  for (const auto& c : cases) {
    auto text = parse_tool_result_text(c.raw);
    EXPECT_EQ(text.has_value(), c.ok) << c.raw;
    const std::string got = text ? *text : text.error().message;
    EXPECT_TRUE(got.starts_with(c.want)) << c.raw << " -> " << got;
  }
}

TEST(BrowserBridgeTest, BlockingCallsForOtherThreads) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme");
  // The extra member "x" in the second workspace must be ignored rather than make the whole list
  // fail.
  tab->on_tool("list_workspaces",
               TabReply::text(R"({"workspaces":[{"guid":"g1","name":"One"},{"guid":"g2","name":"Two","x":1}]})"));
  tab->on_tool("echo", TabReply::text("pong"));
  // Blocks the test's own thread while the hub's threads do the exchange; called on one of those,
  // it could hold up the very answer it waits for.
  auto workspaces = f.hub().discover_workspaces_blocking(k_org);
  ASSERT_TRUE(workspaces) << workspaces.error().message;
  ASSERT_EQ(workspaces->size(), 2u);
  EXPECT_EQ((*workspaces)[1].guid, "g2");
  EXPECT_EQ(tab->requests()[0].raw.find("arguments"), std::string::npos);

  // 9007199254740993 is 2^53 + 1, which a double cannot hold: passing through one would turn it
  // into 9007199254740992. Finding it unchanged in the request shows that integers stay integers.
  auto raw = f.hub().call_browser_tool_blocking(k_org, "echo", json::object{{"n", 9007199254740993}});
  ASSERT_TRUE(raw);
  EXPECT_EQ(*parse_tool_result_text(*raw), "pong");
  EXPECT_NE(tab->requests()[1].raw.find(R"("arguments":{"n":9007199254740993})"), std::string::npos);

  // An unknown organization fails with the bare error text; the "Error forwarding to" prefix seen
  // in tool results is not added for blocking callers.
  auto missing = f.hub().call_browser_tool_blocking("https://other/", "echo", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "organization 'https://other/' is not connected");
}

}  // namespace
}  // namespace nuvrel::hub
