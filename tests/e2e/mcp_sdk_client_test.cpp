// The official MCP TypeScript SDK client (Streamable HTTP transport) against
// the hub, the built program in a process of its own, as an agent built on
// it meets the endpoint: the handshake, the event stream, the merged tool
// list, calls through the hub to a tab and to a built-in tool, and the end
// of the session.

#include "base/version.h"
#include "support/hub_process.h"
#include "support/node_peer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nuvrel::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

const std::string k_org = "https://acme.nuvrel.com/";

/// The SDK's callTool result: the text of its first content item.
std::string first_text(const json::value& result) {
  const auto& content = result.at("content").as_array();
  return content.empty() ? std::string() : std::string(content.at(0).at("text").as_string());
}

bool is_error(const json::value& result) {
  const auto* flag = result.as_object().if_contains("isError");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

/// The tab's tools: "search" answers with its query, "fail" with a JSON-RPC
/// error, as a web app does when a workspace refuses an operation.
std::unique_ptr<FakeTab> connect_acme(HubProcess& f) {
  json::array tools{FakeTab::tool("search", "Search the workspace"), FakeTab::tool("fail", "Always fails")};
  auto tab = f.connect_tab(k_org, "acme", tools);
  tab->set_responder([tools](const TabRequest& req) {
    if (req.method == "tools/list") return TabReply::result(json::serialize(json::object{{"tools", tools}}));
    if (req.tool() == "search") {
      return TabReply::text("found: " + std::string(req.arguments().at("query").as_string()));
    }
    return TabReply::error(-32000, "workspace is locked");
  });
  return tab;
}

/// What the SDK sent and got back over HTTP, one entry per exchange.
struct Exchange {
  std::string method;
  std::string rpc_method;
  std::int64_t status = 0;
  std::string content_type;
  std::string session_id;       // the answer's mcp-session-id header
  std::string sent_session_id;  // the request's mcp-session-id header
};

std::string string_or_empty(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : ""; }

std::vector<Exchange> exchanges_of(const json::value& summary) {
  std::vector<Exchange> out;
  for (const auto& e : summary.at("exchanges").as_array()) {
    out.push_back({string_or_empty(e.at("method")), string_or_empty(e.at("rpcMethod")), e.at("status").to_number<std::int64_t>(),
                   string_or_empty(e.at("contentType")), string_or_empty(e.at("sessionId")),
                   string_or_empty(e.at("sentSessionId"))});
  }
  return out;
}

const Exchange* find_exchange(const std::vector<Exchange>& all, const std::string& method, const std::string& rpc) {
  for (const auto& e : all) {
    if (e.method == method && e.rpc_method == rpc) return &e;
  }
  return nullptr;
}

TEST(McpSdkClient, InitialisesListsAndCallsThroughTheHub) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  HubProcess f({"--no-repl"});
  ASSERT_TRUE(f.wait_serving()) << f.err();
  auto tab = connect_acme(f);

  const json::array calls{
      {{"name", "search"}, {"arguments", {{"query", "meeting notes"}, {"workspace", "Team"}}}},
      {{"name", "get_version"}, {"arguments", json::object{}}},
      {{"name", "fail"}, {"arguments", json::object{}}},
  };
  const auto r = run_node_peer("mcp_sdk_client.mjs", {std::to_string(f.mcp_port()), json::serialize(calls)});
  ASSERT_EQ(r.exit_code, 0) << node_output(r);
  const json::value summary = json::parse(r.out);
  EXPECT_EQ(summary.at("errors"), json::array()) << node_output(r);

  EXPECT_EQ(summary.at("serverVersion"), (json::object{{"name", "nuvrelcli"}, {"version", base::version_string()}}));
  EXPECT_EQ(summary.at("serverCapabilities"), (json::object{{"tools", {{"listChanged", true}}}}));
  EXPECT_EQ(summary.at("protocolVersion"), "2025-11-25");
  EXPECT_TRUE(summary.at("instructions").as_string().starts_with("Nuvrel MCP Server - "));
  EXPECT_EQ(summary.at("ping"), json::object());

  std::vector<std::string> names;
  for (const auto& tool : summary.at("tools").as_array()) names.emplace_back(tool.at("name").as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"get_version", "list_connected_organizations", "fetch_markdown_files",
                                             "search", "fail"}));
  const auto& search = summary.at("tools").at(3);
  EXPECT_EQ(search.at("description"), json::value("[" + k_org + "] Search the workspace"));
  EXPECT_EQ(search.at("inputSchema").at("properties").at("organization").at("type"), "string");

  const auto& results = summary.at("results").as_array();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(first_text(results[0]), "found: meeting notes");
  EXPECT_FALSE(is_error(results[0]));
  EXPECT_TRUE(first_text(results[1]).starts_with("Nuvrel CLI v")) << first_text(results[1]);
  EXPECT_NE(first_text(results[1]).find(k_org), std::string::npos) << first_text(results[1]);
  EXPECT_TRUE(is_error(results[2]));
  EXPECT_EQ(first_text(results[2]), "workspace is locked");

  // The tab got the agent's arguments unchanged.
  const auto requests = tab->requests();
  const auto forwarded = std::find_if(requests.begin(), requests.end(),
                                      [](const TabRequest& q) { return q.tool() == "search"; });
  ASSERT_NE(forwarded, requests.end());
  EXPECT_EQ(forwarded->arguments(), (json::object{{"query", "meeting notes"}, {"workspace", "Team"}}));
}

TEST(McpSdkClient, SessionHeadersEventStreamAndTerminationAreWhatTheSdkExpects) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  HubProcess f({"--no-repl"});
  ASSERT_TRUE(f.wait_serving()) << f.err();
  const auto r = run_node_peer("mcp_sdk_client.mjs", {std::to_string(f.mcp_port())});
  ASSERT_EQ(r.exit_code, 0) << node_output(r);
  const json::value summary = json::parse(r.out);
  EXPECT_EQ(summary.at("errors"), json::array()) << node_output(r);

  const std::string session = string_or_empty(summary.at("sessionId"));
  EXPECT_TRUE(session.starts_with("nuvrel-")) << session;
  EXPECT_TRUE(summary.at("sessionIdAfterClose").is_null());

  const auto all = exchanges_of(summary);
  const auto* init = find_exchange(all, "POST", "initialize");
  ASSERT_NE(init, nullptr) << node_output(r);
  EXPECT_EQ(init->status, 200);
  EXPECT_EQ(init->content_type, "application/json");
  EXPECT_EQ(init->session_id, session);

  const auto* initialized = find_exchange(all, "POST", "notifications/initialized");
  ASSERT_NE(initialized, nullptr) << node_output(r);
  EXPECT_EQ(initialized->status, 202);
  EXPECT_EQ(initialized->sent_session_id, session);

  // The SDK opens the event stream once the session is initialised; a stream
  // that ended early would show up as a second GET (its reconnection).
  const auto gets = std::count_if(all.begin(), all.end(), [](const Exchange& e) { return e.method == "GET"; });
  EXPECT_EQ(gets, 1) << node_output(r);
  const auto* stream = find_exchange(all, "GET", "");
  ASSERT_NE(stream, nullptr) << node_output(r);
  EXPECT_EQ(stream->status, 200);
  EXPECT_EQ(stream->content_type, "text/event-stream");
  EXPECT_EQ(summary.at("eventStreamEndedBeforeClose"), false);

  const auto* end = find_exchange(all, "DELETE", "");
  ASSERT_NE(end, nullptr) << node_output(r);
  EXPECT_EQ(end->status, 200);
  EXPECT_EQ(end->sent_session_id, session);

  for (const char* method : {"ping", "tools/list"}) {
    const auto* e = find_exchange(all, "POST", method);
    ASSERT_NE(e, nullptr) << method;
    EXPECT_EQ(e->status, 200) << method;
    EXPECT_EQ(e->sent_session_id, session) << method;
  }
}

/// One item of every kind a tool result may hold, as a tab sends them. (No
/// annotations: the 2025-06-18 SDK drops them from images itself; the hub
/// passes them on, as the routing tests show byte for byte.)
const char* const k_every_kind = R"([
  {"type":"text","text":"a page and its attachments"},
  {"type":"image","data":"iVBORw0KGgo=","mimeType":"image/png"},
  {"type":"audio","data":"UklGRiQAAABXQVZF","mimeType":"audio/wav"},
  {"type":"resource","resource":{"uri":"nuvrel://page/7","mimeType":"text/markdown","text":"# Seven"}},
  {"type":"resource","resource":{"uri":"nuvrel://file/8","mimeType":"application/pdf","blob":"JVBERi0="}},
  {"type":"resource_link","uri":"nuvrel://file/9","name":"plan.pdf","mimeType":"application/pdf"}
])";

TEST(McpSdkClient, OldAndNewClientsNegotiateTheirVersionAndGetEveryContentKind) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  HubProcess f({"--no-repl"});
  ASSERT_TRUE(f.wait_serving()) << f.err();
  auto tab = f.connect_tab(k_org, "acme", json::array{FakeTab::tool("page", "A page with attachments")});
  tab->on_tool("page", TabReply::result(std::string(R"({"content":)") + k_every_kind + "}"));
  const json::array calls{{{"name", "page"}, {"arguments", json::object{}}}};

  struct Case {
    const char* sdk;
    const char* version;  // what the release asks for, and so what it must get
  };
  for (const Case c : {Case{"@modelcontextprotocol/sdk", "2025-11-25"}, Case{"mcp-sdk-2025-06-18", "2025-06-18"}}) {
    const auto r = run_node_peer("mcp_sdk_client.mjs", {std::to_string(f.mcp_port()), json::serialize(calls), c.sdk});
    ASSERT_EQ(r.exit_code, 0) << c.sdk << "\n" << node_output(r);
    const json::value summary = json::parse(r.out);
    EXPECT_EQ(summary.at("errors"), json::array()) << node_output(r);
    EXPECT_EQ(summary.at("protocolVersion"), c.version) << c.sdk;
    // Later requests carry the negotiated version in their header.
    const auto all = summary.at("exchanges").as_array();
    const auto tools_list = std::find_if(all.begin(), all.end(), [](const json::value& e) { return e.at("rpcMethod") == "tools/list"; });
    ASSERT_NE(tools_list, all.end());
    EXPECT_EQ(tools_list->at("sentProtocolVersion"), c.version) << c.sdk;
    // The SDK validated the result against its schema; every item arrived whole.
    const auto& result = summary.at("results").at(0);
    EXPECT_FALSE(is_error(result)) << c.sdk;
    EXPECT_EQ(result.at("content"), json::parse(k_every_kind)) << c.sdk << "\n" << json::serialize(result);
  }
}

}  // namespace
}  // namespace nuvrel::test
