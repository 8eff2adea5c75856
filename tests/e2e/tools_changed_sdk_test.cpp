// Agents built on the official MCP SDK that were started before the browser:
// over HTTP and through `nuvrelcli stdio`, they hear of every tab that
// comes or goes and list its tools without a restart.

#include "hub/org_change_feed.h"
#include "support/child_process.h"
#include "support/hub_fixture.h"
#include "support/hub_process.h"
#include "support/node_peer.h"
#include "support/org_change_watcher.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nuvrel::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

const std::string k_acme = "https://acme.nuvrel.com/";
const std::string k_beta = "https://beta.nuvrel.com/";
const std::vector<std::string> k_builtins{"get_version", "list_connected_organizations", "fetch_markdown_files"};

/// The node script, driven one command line at a time.
class SdkClients {
 public:
  explicit SdkClients(const std::vector<std::string>& args)
      : m_node("node", [&] {
          std::vector<std::string> argv{node_peer_dir() + "/tools_changed_client.mjs"};
          argv.insert(argv.end(), args.begin(), args.end());
          return argv;
        }()) {}

  /// The answer to `command` (or the ready line, for ""), parsed.
  json::value ask(const std::string& command) {
    if (!command.empty()) m_node.write(command + "\n");
    const auto line = m_node.read_line(60s);
    if (!line) return json::value{{"failed", m_node.out() + "\n" + m_node.err()}};
    return json::parse(*line);
  }
  std::vector<std::string> tools() {
    const auto answer = ask("list");
    std::vector<std::string> names;
    for (const auto& t : answer.at("tools").as_array()) names.emplace_back(t.as_string());
    return names;
  }
  /// Every client's count once all have had `n`.
  std::vector<std::int64_t> counts_after(std::size_t n) {
    const auto answer = ask("wait " + std::to_string(n));
    EXPECT_EQ(answer.at("timedOut"), false) << json::serialize(answer);
    EXPECT_EQ(answer.at("errors"), json::array()) << json::serialize(answer);
    std::vector<std::int64_t> out;
    for (const auto& c : answer.at("counts").as_array()) out.push_back(c.to_number<std::int64_t>());
    return out;
  }
  void close() {
    EXPECT_EQ(ask("close").at("closed"), true);
    EXPECT_EQ(m_node.wait(30s), 0) << m_node.err();
  }

 private:
  ChildProcess m_node;
};

hub::HubSettings settings_with_quiet(std::chrono::milliseconds quiet) {
  auto s = HubFixture::fast_settings();
  s.request_timeout = 20s;  // the suite runs on loaded machines
  s.org_change_quiet = quiet;
  return s;
}

std::unique_ptr<FakeTab> connect(HubFixture& f, const std::string& url, const std::string& tool) {
  return f.connect_tab(url, "", json::array{FakeTab::tool(tool, "A tool of " + url)});
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

/// The scenario of an agent started before the browser, for either way in:
/// no tab, a tab, a reload of it, a second organization.
void agent_sees_tabs_come(HubFixture& f, OrgChangeWatcher& watcher, SdkClients& agent) {
  EXPECT_EQ(agent.tools(), k_builtins);

  auto acme = connect(f, k_acme, "search");
  ASSERT_TRUE(watcher.wait_for(1));
  EXPECT_EQ(agent.counts_after(1), std::vector<std::int64_t>{1});
  EXPECT_TRUE(has(agent.tools(), "search"));

  // A reload: the tab goes and comes back at once; then a second one.
  acme->drop();
  acme = connect(f, k_acme, "search");
  auto beta = connect(f, k_beta, "lookup");
  ASSERT_TRUE(watcher.wait_for_set({k_acme, k_beta}));
  const std::size_t announced = watcher.count();
  // One for the first tab, one for the second, and for the reload one or none.
  EXPECT_TRUE(announced == 2 || announced == 3) << announced;
  EXPECT_EQ(agent.counts_after(announced), std::vector<std::int64_t>{static_cast<std::int64_t>(announced)});
  const auto names = agent.tools();
  EXPECT_TRUE(has(names, "search") && has(names, "lookup"));
}

TEST(ToolsChangedSdk, AnAgentOverHttpSeesTabsOpenedAfterIt) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  // Long enough that the reload below is one burst on a loaded machine.
  HubFixture f(settings_with_quiet(500ms));
  OrgChangeWatcher watcher(f.hub().org_changes());
  SdkClients agent({"http", std::to_string(f.mcp_port()), "1"});
  ASSERT_EQ(agent.ask("").at("ready"), true);
  agent_sees_tabs_come(f, watcher, agent);
  agent.close();
  // Only the watcher is left listening.
  EXPECT_TRUE(eventually([&] { return f.hub().org_changes().listener_count() == 1; }));
}

TEST(ToolsChangedSdk, AnAgentThroughTheStdioProxySeesTabsOpenedAfterIt) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  HubFixture f(settings_with_quiet(500ms));
  OrgChangeWatcher watcher(f.hub().org_changes());
  SdkClients agent({"stdio", binary_command_json(), std::to_string(f.mcp_port())});
  ASSERT_EQ(agent.ask("").at("ready"), true);
  // The proxy opens its stream once the client has initialised.
  ASSERT_TRUE(eventually([&] { return f.hub().org_changes().listener_count() == 2; }, 20s));
  agent_sees_tabs_come(f, watcher, agent);
  agent.close();
  EXPECT_TRUE(eventually([&] { return f.hub().org_changes().listener_count() == 1; }));
}

// The same against the built program in a process of its own, which only
// its log and its answers tell about.
TEST(ToolsChangedSdk, AnAgentOverHttpHearsOfATabComingToTheHubProcessAndGoing) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  HubProcess hub({"--no-repl"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  SdkClients agent({"http", std::to_string(hub.mcp_port()), "1"});
  ASSERT_EQ(agent.ask("").at("ready"), true);
  EXPECT_EQ(agent.tools(), k_builtins);

  auto acme = hub.connect_tab(k_acme, "", json::array{FakeTab::tool("search", "A tool of " + k_acme)});
  EXPECT_EQ(agent.counts_after(1), std::vector<std::int64_t>{1});
  EXPECT_TRUE(has(agent.tools(), "search"));
  acme->drop();
  EXPECT_EQ(agent.counts_after(2), std::vector<std::int64_t>{2});
  EXPECT_EQ(agent.tools(), k_builtins);
  agent.close();
}

TEST(ToolsChangedSdk, AHundredStreamsHearEachSettledChangeOfAFlappingTabOnce) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  HubFixture f(settings_with_quiet(20ms));
  OrgChangeWatcher watcher(f.hub().org_changes());
  constexpr std::size_t k_clients = 100;
  SdkClients agents({"http", std::to_string(f.mcp_port()), std::to_string(k_clients)});
  ASSERT_EQ(agents.ask("").at("ready"), true);
  ASSERT_EQ(f.hub().org_changes().listener_count(), k_clients + 1);

  for (int i = 0; i < 50; ++i) {
    auto tab = connect(f, k_acme, "search");
    tab->drop();
  }
  // A set never announced before: once it is, nothing is left to settle.
  auto last = connect(f, k_beta, "lookup");
  ASSERT_TRUE(watcher.wait_for_set({k_beta}));
  const auto announced = static_cast<std::int64_t>(watcher.count());
  EXPECT_EQ(agents.counts_after(static_cast<std::size_t>(announced)), std::vector<std::int64_t>(k_clients, announced));
  agents.close();
  EXPECT_TRUE(eventually([&] { return f.hub().org_changes().listener_count() == 1; }, 20s));
}

}  // namespace
}  // namespace nuvrel::test
