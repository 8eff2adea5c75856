// Real stdio MCP clients reaching a real hub through `nuvrelcli stdio`: the
// official MCP SDK client, and raw lines checked byte for byte.

#include "support/child_process.h"
#include "support/hub_fixture.h"
#include "support/node_peer.h"
#include "support/org_change_watcher.h"
#include "support/run_binary.h"

#include "hub/org_change_feed.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// Puts the proxy between a client and a HubFixture whose one added tool, echo, is served by a
// FakeTab. The first test drives a Node script by a handshake of lines: it prints STOP_HUB, is
// told "stopped" once the hub is gone, and ends with OK. The others write JSON-RPC lines
// themselves, either as one finished input or step by step, and compare answers, the requests the
// tab received and the number of listeners on the hub's change feed.
constexpr char k_org[] = "https://acme.nuvrel.com/app";

std::string node_dir() { return std::string(NUVREL_SOURCE_DIR) + "/tests/e2e/node"; }

// The reply is fixed whatever the arguments, which lets callers compare whole answer lines. The
// caller owns the tab and reads from it what the hub sent.
std::unique_ptr<FakeTab> connect_echo_tab(HubFixture& hub) {
  auto tab = hub.connect_tab(k_org, "acme.nuvrel.com", json::array{FakeTab::tool("echo", "Echo the text")});
  tab->on_tool("echo", TabReply::text("echo reply"));
  return tab;
}

TEST(StdioSdkClient, InitialisesListsAndCallsThroughTheProxy) {
  // A missing SDK fails the test rather than skipping it.
  ASSERT_TRUE(std::filesystem::exists(node_dir() + "/node_modules/@modelcontextprotocol/sdk"))
      << "the MCP SDK is not installed: run scripts/setup (npm ci in tests/e2e/node)";
  auto hub = std::make_unique<HubFixture>();
  auto tab = connect_echo_tab(*hub);

  ChildProcess client("node", {node_dir() + "/stdio_sdk_client.mjs", binary_command_json(),
                               std::to_string(hub->mcp_port()), k_org});
  std::optional<std::string> line;
  // Passes over other lines until STOP_HUB. If no line comes, the loop ends too and the assertion
  // below shows the script's output. The 60 seconds apply to each line, not to the whole wait.
  while ((line = client.read_line(60s)) && *line != "STOP_HUB") {
  }
  ASSERT_EQ(line, "STOP_HUB") << client.out() << client.err();

  // The arguments crossed the proxy and the hub unchanged.
  const auto requests = tab->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().tool(), "echo");
  // Parsed values are compared, so a character may arrive escaped or as plain UTF-8; what counts
  // is that the text is the same.
  EXPECT_EQ(requests.back().arguments(), json::parse(R"({"text":"h\u00e9llo <&> \u2028"})"));

  // Both must be gone before "stopped" is written, since the script goes on from there expecting
  // no hub.
  tab.reset();
  hub.reset();
  client.write("stopped\n");
  EXPECT_EQ(client.read_line(60s), "OK") << client.out() << client.err();
  EXPECT_EQ(client.wait(30s), 0) << client.out() << client.err();
}

// json::parse throws on text that is not one JSON value, so a malformed answer fails the test as
// well.
json::value parse_line(const std::string& line) {
  EXPECT_EQ(line.find('\n'), std::string::npos);
  return json::parse(line);
}

TEST(StdioProxyThroughHub, RelaysRequestsInOrderAndKeepsNotificationsSilent) {
  HubFixture hub;
  OrgChangeWatcher watcher(hub.hub().org_changes());
  auto tab = connect_echo_tab(hub);
  // Settled before the proxy's stream opens, so that it hears of no change.
  ASSERT_TRUE(watcher.wait_for(1));
  // A request that fills a line to the last byte allowed.
  std::string big = R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo","arguments":{"pad":")";
  const std::string tail = R"("}}})";
  // The limit counts the line without its line break: 90 bytes before the padding and 4 after it
  // leave 10485666 for the padding, 10485760 in all.
  const std::size_t pad = 10 * 1024 * 1024 - big.size() - tail.size();
  big += std::string(pad, 'x') + tail;
  ASSERT_EQ(big.size(), 10u * 1024 * 1024);

  // Six messages with mixed endings: CR LF after the first, an empty line after the third, nothing
  // after the last. Five answers are due, as the notification gets none.
  const std::string input = std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})") + "\r\n" +
                            R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
                            R"({"jsonrpc":"2.0","id":"two","method":"tools/list"})" + "\n\n" +
                            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo"}})" + "\n" +
                            big + "\n" + R"({"jsonrpc":"2.0","id":5,"method":"no/such"})";
  const auto r = run_binary({"stdio", "-p", std::to_string(hub.mcp_port())}, {.stdin_text = input});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");

  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    const auto lf = r.out.find('\n', at);
    // An answer without its line break fails here, before npos could be used as a position.
    ASSERT_NE(lf, std::string::npos) << "unterminated answer";
    lines.push_back(r.out.substr(at, lf - at));
    at = lf + 1;
  }
  ASSERT_EQ(lines.size(), 5u) << r.out.substr(0, 2000);
  EXPECT_EQ(parse_line(lines[0]).at("id"), 1);
  EXPECT_EQ(parse_line(lines[0]).at("result").at("serverInfo").at("name"), "nuvrelcli");
  EXPECT_EQ(parse_line(lines[1]).at("id"), "two");
  // The echo tool and the hub's three built-in ones.
  EXPECT_EQ(parse_line(lines[1]).at("result").at("tools").as_array().size(), 4u);
  // Compared as text, so member order and spacing count too.
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"echo reply"}]}})");
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"echo reply"}]}})");
  EXPECT_EQ(lines[4], R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found"}})");
  // Initialize and the unknown method are answered without reaching the tab, so the long call is
  // at index 2.
  ASSERT_EQ(tab->requests().size(), 3u);  // tools/list and two calls
  EXPECT_EQ(tab->requests()[2].arguments().at("pad").as_string().size(), pad);
}

TEST(StdioProxyThroughHub, PassesOnListChangesAndFindsTheHubAgainAfterARestart) {
  const std::string changed = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
  auto hub = std::make_unique<HubFixture>();
  // Kept so that the second hub can listen where the proxy still looks.
  const std::uint16_t port = hub->mcp_port();
  ChildProcess proxy(binary_command({"stdio", "--port", std::to_string(port)}));
  proxy.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})" "\n");
  ASSERT_TRUE(proxy.read_line(10s)) << proxy.err();
  // No stream before the client has initialised.
  proxy.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  // Waiting for this answer gives the proxy a full round trip in which a stream opened too early
  // would show up in the count.
  ASSERT_TRUE(proxy.read_line(10s)) << proxy.err();
  EXPECT_EQ(hub->hub().org_changes().listener_count(), 0u);

  proxy.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  // The stream must be listening before the tab connects, or the change could be announced with
  // nobody to hear it.
  ASSERT_TRUE(eventually([&] { return hub->hub().org_changes().listener_count() == 1; }, 10s));
  auto tab = connect_echo_tab(*hub);
  EXPECT_EQ(proxy.read_line(10s), changed) << proxy.err();

  // The hub restarts on the same port: the proxy opens a stream to the new
  // one, says that the list may have changed, and passes on what follows.
  // (The hub goes first: a stopping hub announces nothing.)
  hub.reset();
  tab.reset();
  auto settings = HubFixture::fast_settings();
  settings.mcp_port = port;
  hub = std::make_unique<HubFixture>(settings);
  // No tab has joined the new hub yet, so this line comes from the reconnection itself; the next
  // one comes from the tab.
  EXPECT_EQ(proxy.read_line(10s), changed) << proxy.err();
  EXPECT_EQ(hub->hub().org_changes().listener_count(), 1u);
  tab = connect_echo_tab(*hub);
  EXPECT_EQ(proxy.read_line(10s), changed) << proxy.err();
  proxy.write(R"({"jsonrpc":"2.0","id":"tools","method":"tools/list"})" "\n");
  const auto listed = proxy.read_line(10s);
  ASSERT_TRUE(listed) << proxy.err();
  EXPECT_EQ(parse_line(*listed).at("result").at("tools").as_array().size(), 4u);

  proxy.close_stdin();
  EXPECT_EQ(proxy.wait(10s), 0);
  // The expected notifications were read one by one, so a repeated one would be left here.
  EXPECT_EQ(proxy.out(), "");
  EXPECT_EQ(proxy.err(), "");
}

}  // namespace
}  // namespace nuvrel::test
