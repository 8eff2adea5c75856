/*
 * Exercises tool listing, target resolution, broadcast and answer conversion through a hub fixture
 * whose organizations are fake tabs. A test connects tabs, scripts their replies by tool name or
 * with a responder, then calls the hub as a client would and compares the exact text. Where order
 * or timing matters, it waits for a log line or a recorded request instead of sleeping.
 */
#include "hub/routing.h"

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
using test::TabReply;

constexpr const char* k_acme = "https://acme.nuvrel.com/";
constexpr const char* k_beta = "https://beta.nuvrel.com/";

// Builds the JSON text of a list_workspaces answer. `workspaces` is pasted in as JSON, the other
// two inside quotes without escaping, so they must not hold quotes or backslashes.
std::string listing(const std::string& workspaces, const std::string& active = "", const std::string& hint = "") {
  return R"({"workspaces":)" + workspaces + R"(,"active_workspace_guid":")" + active + R"(","hint":")" + hint + "\"}";
}

json::array tools_of(const json::value& list_response) {
  return list_response.at("result").at("tools").as_array();
}

TEST(ToolsListTest, BuiltinsOnlyWithoutTabs) {
  HubFixture f;
  const auto tools = tools_of(f.rpc("tools/list"));
  // The built-in tools come first, so in the next test the tabs' tools start at index 3.
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(json::serialize(tools[0]),
            R"({"name":"get_version","description":"Get the Nuvrel CLI version information and list connected organizations","inputSchema":{"type":"object"}})");
  EXPECT_EQ(tools[1].at("name"), "list_connected_organizations");
  EXPECT_EQ(tools[2].at("name"), "fetch_markdown_files");
}

TEST(ToolsListTest, MergesTabToolsWithOrganizationProperty) {
  test::LogCapture log(/*verbose=*/true);
  HubFixture f;
  // The tool brings an "organization" property of its own, typed as a number, plus annotations and
  // additionalProperties. The expected text below shows the hub's string property in its place and
  // the two extras gone.
  const auto rich = json::parse(R"({"name":"search","description":"Search","annotations":{"readOnlyHint":true},
      "inputSchema":{"type":"object","properties":{"query":{"type":"string"},"organization":{"type":"number"}},
      "required":["query"],"additionalProperties":false}})");
  auto acme = f.connect_tab(k_acme, "acme", json::array{rich});
  auto beta = f.connect_tab(k_beta, "beta", json::array{FakeTab::tool("search", "Search")});
  auto silent = f.connect_tab("https://silent.nuvrel.com/", "silent", json::array{FakeTab::tool("x", "X")});
  // This tab stays connected but does not answer tools/list. Its tool is missing from the list,
  // while its URL still appears in the help text.
  silent->set_responder([](const test::TabRequest&) { return TabReply::never(); });

  const auto tools = tools_of(f.rpc("tools/list"));
  // Three built-in tools plus one "search" from each of the two answering tabs; equal names are
  // not merged but told apart by the URL in the description.
  ASSERT_EQ(tools.size(), 5u);
  const std::string help =
      "Target organization (full URL or short hostname). Connected: [https://acme.nuvrel.com/ "
      "https://beta.nuvrel.com/ https://silent.nuvrel.com/]. Required if multiple orgs connected.";
  EXPECT_EQ(json::serialize(tools[3]),
            R"({"name":"search","description":"[https://acme.nuvrel.com/] Search","inputSchema":{"type":"object","properties":{"organization":{"description":")" +
                help + R"(","type":"string"},"query":{"type":"string"}},"required":["query"]}})");
  EXPECT_EQ(tools[4].at("description"), "[https://beta.nuvrel.com/] Search");
  EXPECT_EQ(tools[4].at("inputSchema").at("properties").at("organization").at("type"), "string");
  EXPECT_TRUE(log.contains("[TOOLS LIST] Starting with 3 builtin tools"));
  EXPECT_TRUE(log.contains("[TOOLS LIST] Error getting tools from https://silent.nuvrel.com/: timeout waiting for response"));
  EXPECT_TRUE(log.contains("[TOOLS LIST] Returning 5 total tools ("));
}

TEST(BuiltinToolsTest, Answers) {
  HubFixture f;
  EXPECT_EQ(json::serialize(f.call_tool("get_version")),
            R"({"content":[{"type":"text","text":"Nuvrel CLI v0.4.0 (Protocol: 2025-11-25)\n\nConnected organizations: []"}]})");
  EXPECT_EQ(f.call_tool_text("list_connected_organizations"),
            "No organizations are currently connected. Please open Nuvrel in your browser.");
  const auto mirror = f.call_tool("fetch_markdown_files");
  // The mirror is not enabled in this fixture, and the refusal is a tool result, not a JSON-RPC
  // error.
  EXPECT_EQ(mirror.at("isError"), true);
  EXPECT_TRUE(mirror.at("content").at(0).at("text").as_string().starts_with("Markdown mirror is not enabled."));

  FakeTab::Options o;
  o.full_url = k_acme;
  o.hostname = "acme.nuvrel.com";
  o.org_id = "o1";
  auto tab = f.connect_tab(o);
  // Compared to the last space and newline, because both built-in tools below print this same
  // list.
  const std::string list = "[\n  {\n    \"fullUrl\": \"https://acme.nuvrel.com/\",\n    \"hostname\": \"acme.nuvrel.com\",\n    \"orgId\": \"o1\"\n  }\n]";
  EXPECT_EQ(f.call_tool_text("list_connected_organizations"), list);
  EXPECT_EQ(f.call_tool_text("get_version"), "Nuvrel CLI v0.4.0 (Protocol: 2025-11-25)\n\nConnected organizations: " + list);
}

TEST(RoutingTest, ResolutionMessages) {
  HubFixture f;
  EXPECT_EQ(f.call_tool_text("search"), "no Nuvrel organizations are connected. Please open Nuvrel in your browser");
  // Both tabs of this test use one host name: it identifies the first tab while that is alone and
  // becomes ambiguous once the second connects.
  auto a = f.connect_tab(k_acme, "shared.host");
  a->on_tool("search", TabReply::text("from acme"));
  struct Case {
    const char* name;
    json::object args;
    const char* want;
  };
  // With one tab a missing or non-string organization falls back to it, but an unknown name is
  // still refused.
  const std::vector<Case> one_tab = {
      {"single tab", {}, "from acme"},
      {"organization by host name", {{"organization", "shared.host"}}, "from acme"},
      {"non-string organization is absent", {{"organization", 5}}, "from acme"},
      {"unknown organization with one tab",
       {{"organization", "nope"}},
       "organization 'nope' is not connected. Connected organizations: [https://acme.nuvrel.com/]"},
  };
  for (const auto& c : one_tab) EXPECT_EQ(f.call_tool_text("search", c.args), c.want) << c.name;

  auto b = f.connect_tab(k_beta, "shared.host");
  b->on_tool("search", TabReply::text("from beta"));
  // With two tabs only the full URL decides; the other cases must list the candidates in sorted
  // order.
  const std::vector<Case> two_tabs = {
      {"full URL", {{"organization", k_beta}}, "from beta"},
      {"ambiguous host name",
       {{"organization", "shared.host"}},
       "'shared.host' is ambiguous, multiple organizations match: [https://acme.nuvrel.com/ "
       "https://beta.nuvrel.com/]. Use the full URL instead"},
      {"no way to choose",
       {},
       "multiple organizations are connected: [https://acme.nuvrel.com/ https://beta.nuvrel.com/]. Specify a "
       "workspace with --workspace / -w (or 'use workspace <name>') to auto-resolve"},
  };
  for (const auto& c : two_tabs) EXPECT_EQ(f.call_tool_text("search", c.args), c.want) << c.name;
  // The messages above are compared as text only, so this checks that such a failure is also
  // flagged.
  EXPECT_EQ(f.call_tool("search").at("isError"), true);
}

TEST(RoutingTest, WorkspaceArgumentFindsItsOrganization) {
  HubFixture f;
  auto a = f.connect_tab(k_acme, "acme");
  auto b = f.connect_tab(k_beta, "beta");
  a->on_tool("list_workspaces", TabReply::text(listing(R"([{"guid":"a1","name":"Alpha"}])")));
  b->on_tool("list_workspaces", TabReply::text(listing(R"([{"guid":"b1","name":"Équipe Beta"}])")));
  a->on_tool("search", TabReply::text("acme"));
  b->on_tool("search", TabReply::text("beta"));
  // Names match in any letter case beyond ASCII too: "éQUIPE beta" has to find "Équipe Beta".
  EXPECT_EQ(f.call_tool_text("search", {{"workspace", "éQUIPE beta"}}), "beta");
  EXPECT_EQ(f.call_tool_text("search", {{"workspace", "a1"}}), "acme");
  // GUIDs match exactly: "A1" is neither the GUID "a1" nor the name "Alpha", so no owner is found
  // and the call stays unresolved.
  EXPECT_TRUE(f.call_tool_text("search", {{"workspace", "A1"}}).starts_with("multiple organizations are connected"));
  // The workspace argument reaches the tab unchanged.
  const auto requests = b->requests();
  // The tab was also asked for its workspaces during the lookups, so the search request has to be
  // picked out by tool name.
  const auto search = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.tool() == "search"; });
  ASSERT_NE(search, requests.end());
  EXPECT_EQ(search->arguments(), json::parse(R"({"workspace":"éQUIPE beta"})"));
}

TEST(RoutingTest, BroadcastMergesWorkspaceLists) {
  test::LogCapture log(/*verbose=*/true);
  HubFixture f;
  auto a = f.connect_tab(k_acme, "acme");
  // The number is odd and above 2^53, so a detour through a double would change it. The
  // "organization" value "x" is there to be overwritten by the merge.
  a->on_tool("list_workspaces",
             TabReply::text(listing(R"([{"name":"Alpha","guid":"a1","organization":"x","n":12345678901234567}])", "a1",
                                    "hint a")));
  // With one tab its answer comes back unchanged.
  EXPECT_EQ(f.call_tool_text("list_workspaces"),
            listing(R"([{"name":"Alpha","guid":"a1","organization":"x","n":12345678901234567}])", "a1", "hint a"));

  // Results merge in arrival order, so beta answers only once acme's answer
  // is in: acme follows it with a stray message, whose log line tells that
  // the hub has read (and handed over) the answer before it.
  a->set_responder([&a](const test::TabRequest& req) {
    const auto answer = TabReply::text(
        listing(R"([{"name":"Alpha","guid":"a1","organization":"x","n":12345678901234567}])", "a1", "hint a"));
    // Sent by hand so that the stray message is sure to follow it; the responder then returns
    // never() to avoid a second answer.
    a->send_raw(R"({"jsonrpc":"2.0","id":)" + json::serialize(req.id) + R"(,"result":)" + answer.body + "}");
    a->send_raw("stray");
    return TabReply::never();
  });
  auto b = f.connect_tab(k_beta, "beta");
  // Beta only records the request; its answer is sent by hand further down.
  b->on_tool("list_workspaces", TabReply::never());
  auto c = f.connect_tab("https://gamma.nuvrel.com/", "gamma");
  c->on_tool("list_workspaces", TabReply::text("not json"));
  auto d = f.connect_tab("https://delta.nuvrel.com/", "delta");
  d->on_tool("list_workspaces", TabReply::error(-32000, "locked"));

  // The call blocks until the broadcast is finished, so it runs on its own thread while this one
  // plays beta's part.
  auto merged = std::async(std::launch::async, [&] { return f.call_tool_text("list_workspaces"); });
  ASSERT_TRUE(log.wait_for("Failed to parse browser response from https://acme.nuvrel.com/"));
  // Without this wait the request list could still be empty, and back() needs an element.
  ASSERT_TRUE(b->wait_for_requests(1));
  // The answer must carry the id of beta's own request, or the hub could not match it to the
  // waiting call.
  const auto id = json::serialize(b->requests().back().id);
  b->send_raw(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" +
              TabReply::text(listing(R"([{"guid":"b1","name":"Beta"},"odd"])", "", "")).body + "}");
  // Acme's active workspace and hint survive beta's empty ones. Each workspace object gets its
  // tab's URL as "organization", the non-object "odd" passes unchanged, and keys come out sorted.
  // Gamma and delta add nothing but the log lines checked next.
  EXPECT_EQ(merged.get(),
            R"({"active_workspace_guid":"a1","hint":"hint a","workspaces":[)"
            R"({"guid":"a1","n":12345678901234567,"name":"Alpha","organization":"https://acme.nuvrel.com/"},)"
            R"({"guid":"b1","name":"Beta","organization":"https://beta.nuvrel.com/"},"odd"]})");
  EXPECT_TRUE(log.contains("[BROADCAST] error from https://delta.nuvrel.com/: locked"));
  EXPECT_TRUE(log.contains("[BROADCAST] parse error from https://gamma.nuvrel.com/: "));

  // Naming an organization asks that one only, unmerged.
  EXPECT_EQ(f.call_tool_text("list_workspaces", {{"organization", "delta"}}), "locked");
}

TEST(RoutingTest, BroadcastWithASilentTabAnswersAfterTheTimeOut) {
  HubFixture f;
  auto a = f.connect_tab(k_acme, "acme");
  auto b = f.connect_tab(k_beta, "beta");
  a->on_tool("list_workspaces", TabReply::never());
  b->on_tool("list_workspaces", TabReply::never());
  // With no answer at all the list is null, not an empty array, and the call still succeeds in
  // form.
  EXPECT_EQ(f.call_tool_text("list_workspaces"), R"({"active_workspace_guid":"","hint":"","workspaces":null})");
  // Acme stays silent, so this shows that one tab's time-out does not cost the other tab's list.
  b->on_tool("list_workspaces", TabReply::text(listing(R"([{"guid":"b1","name":"B"}])")));
  EXPECT_EQ(f.call_tool_text("list_workspaces"),
            R"({"active_workspace_guid":"","hint":"","workspaces":[{"guid":"b1","name":"B","organization":"https://beta.nuvrel.com/"}]})");
}

TEST(RoutingTest, TabAnswersBecomeResults) {
  HubFixture f;
  auto tab = f.connect_tab(k_acme, "acme");
  struct Case {
    const char* name;
    TabReply reply;
    const char* want;  // the whole JSON-RPC response
  };
  // The text item loses its annotations and the result its "meta", while the other kinds keep
  // every field, with "type" first and the rest sorted. The size is 2^64 - 1, which fits only an
  // unsigned 64-bit integer. The last case has neither result nor error, so it becomes a JSON-RPC
  // error, not a tool result.
  const Case cases[] = {
      {"JSON-RPC error", TabReply::error(-32000, "record not found"),
       R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"record not found"}],"isError":true}})"},
      {"text items reduced, every other kind whole",
       TabReply::result(R"({"content":[{"type":"text","text":"","annotations":{"priority":1}},)"
                        R"({"type":"image","mimeType":"image/png","data":"iVBORw0K","annotations":{"audience":["user"]}},)"
                        R"({"type":"audio","mimeType":"audio/wav","data":"UklGRg=="},)"
                        R"({"type":"resource","resource":{"uri":"nuvrel://page/1","mimeType":"text/markdown","text":"# One"}},)"
                        R"({"type":"resource_link","uri":"nuvrel://file/2","name":"a.pdf","size":18446744073709551615}],"meta":1})"),
       R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":""},)"
       R"({"type":"image","annotations":{"audience":["user"]},"data":"iVBORw0K","mimeType":"image/png"},)"
       R"({"type":"audio","data":"UklGRg==","mimeType":"audio/wav"},)"
       R"({"type":"resource","resource":{"mimeType":"text/markdown","text":"# One","uri":"nuvrel://page/1"}},)"
       R"({"type":"resource_link","name":"a.pdf","size":18446744073709551615,"uri":"nuvrel://file/2"}]}})"},
      {"no result", TabReply::raw(R"({"jsonrpc":"2.0","id":__ID__})"),
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"unexpected end of JSON input"}})"},
  };
  for (const auto& c : cases) {
    // Set anew for each case, since the lambda refers to the loop's current one.
    tab->set_responder([&](const test::TabRequest& req) {
      if (c.reply.kind != TabReply::Kind::raw) return c.reply;
      std::string raw = c.reply.body;
      // A raw reply is sent as it stands, so the request's id must be put in place of the
      // six-character marker.
      raw.replace(raw.find("__ID__"), 6, json::serialize(req.id));
      return TabReply::raw(raw);
    });
    EXPECT_EQ(json::serialize(f.rpc("tools/call", R"({"name":"t"})")), c.want) << c.name;
  }
}

TEST(RoutingTest, ArgumentsPassThroughExactly) {
  test::LogCapture log(/*verbose=*/true);
  HubFixture f;
  auto tab = f.connect_tab(k_acme, "acme");
  tab->on_tool("t", TabReply::text("ok"));
  // The integers are the largest unsigned and the smallest signed 64-bit values, so any conversion
  // to double would show. The keys are out of order on purpose to reveal the sorting.
  auto res = f.post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t","arguments":)"
                    R"({"z":18446744073709551615,"a":-9223372036854775808,"f":1.5,"s":"<b>&"}}})");
  ASSERT_TRUE(res);
  ASSERT_TRUE(tab->wait_for_requests(1));
  EXPECT_EQ(tab->requests()[0].raw,
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t","arguments":)"
            R"({"a":-9223372036854775808,"f":1.5,"s":"\u003cb\u003e\u0026","z":18446744073709551615}}})");
  EXPECT_TRUE(log.contains("[TOOL CALL] t"));
  // The count covers the tab's whole JSON-RPC message around "ok", not just the text.
  EXPECT_TRUE(log.contains("[RESPONSE] t: 75 bytes from Nuvrel"));
}

}  // namespace
}  // namespace nuvrel::hub
