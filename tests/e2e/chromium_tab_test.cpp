// A real headless Chromium as a browser tab: a page served from 127.0.0.1
// connects to the hub's /ws, says hello and serves a call that an agent
// sends through /mcp; the same page from a foreign origin is refused.

#include "support/hub_fixture.h"
#include "support/log_capture.h"
#include "support/node_peer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace nuvrel::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

/// The one organization key the hub knows, once a tab has registered.
std::string wait_for_registration(HubFixture& f) {
  std::string key;
  eventually(
      [&] {
        const auto keys = f.hub().registry().keys();
        if (!keys.empty()) key = keys.front();
        return !key.empty();
      },
      60s);
  return key;
}

TEST(ChromiumTab, ServesACallSentThroughTheHubAndAForeignOriginIsRefused) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  LogCapture log;
  auto settings = HubFixture::fast_settings();
  settings.request_timeout = 20s;  // a browser on a loaded machine may be slow
  settings.hello_timeout = 10s;
  HubFixture f(settings);  // the default allowed origins

  RunResult r;
  std::thread browser([&] { r = run_node_peer("chromium_tab.mjs", {std::to_string(f.ws_port()), "1"}, 120s); });
  const std::string key = wait_for_registration(f);
  json::value listed;
  json::value called;
  if (!key.empty()) {
    listed = f.rpc("tools/list");
    called = f.call_tool("page_echo", {{"text", "hello from the hub"}});
  }
  browser.join();
  ASSERT_FALSE(key.empty()) << "the page never registered\n" << node_output(r);
  ASSERT_EQ(r.exit_code, 0) << node_output(r);
  const json::value summary = json::parse(r.out);
  const auto& allowed = summary.at("allowed");
  EXPECT_EQ(key, std::string(allowed.at("origin").as_string()) + "/");
  EXPECT_TRUE(log.contains("Organization connected: " + key + " (id: org-chromium)"));
  EXPECT_EQ(allowed.at("console"), json::array()) << "the page reported errors";

  const auto& tools = listed.at("result").at("tools").as_array();
  ASSERT_EQ(tools.size(), 4u) << json::serialize(listed);
  EXPECT_EQ(tools[3].at("name"), "page_echo");
  EXPECT_EQ(tools[3].at("description"), json::value("[" + key + "] Echoes its text from a real browser page"));

  ASSERT_TRUE(called.is_object()) << node_output(r);
  EXPECT_FALSE(called.as_object().contains("isError"));
  const auto answer = json::parse(called.at("content").at(0).at("text").as_string());
  EXPECT_EQ(answer.at("echo"), "hello from the hub");
  EXPECT_EQ(answer.at("origin"), allowed.at("origin"));
  EXPECT_NE(answer.at("userAgent").as_string().find("HeadlessChrome"), json::string::npos) << answer;

  // What the browser received for the call: the hub's request, as written.
  json::value request;
  for (const auto& raw : allowed.at("state").at("requests").as_array()) {
    auto parsed = json::parse(raw.as_string());
    if (parsed.at("method") == "tools/call") request = parsed;
  }
  ASSERT_TRUE(request.is_object()) << json::serialize(allowed);
  EXPECT_EQ(request.at("jsonrpc"), "2.0");
  EXPECT_TRUE(request.at("id").is_int64());
  EXPECT_EQ(request.at("params"), (json::object{{"name", "page_echo"}, {"arguments", {{"text", "hello from the hub"}}}}));

  // The foreign page's WebSocket handshake is answered 403 and never opens.
  const auto& refused = summary.at("refused");
  EXPECT_EQ(refused.at("state").at("opened"), false);
  EXPECT_EQ(refused.at("state").at("closeCode"), 1006);
  EXPECT_NE(json::serialize(refused.at("console")).find("Unexpected response code: 403"), std::string::npos) << json::serialize(refused);
  EXPECT_TRUE(log.contains("WebSocket upgrade error: websocket: request origin not allowed: " +
                           std::string(refused.at("origin").as_string())));
  EXPECT_EQ(log.count("Organization connected: "), 1u);
}

}  // namespace
}  // namespace nuvrel::test
