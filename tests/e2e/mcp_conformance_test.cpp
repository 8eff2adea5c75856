// The MCP conformance suite (npm @modelcontextprotocol/conformance) against
// the real binary, with a browser tab that offers the tools the suite calls.
// Only the scenarios of what the hub declares are run: it serves tools (and
// ping) and no logging, completion, resources, prompts, progress, sampling
// or elicitation, whose scenarios would test capabilities it never offers.

#include "support/fake_tab.h"
#include "support/hub_process.h"
#include "support/node_peer.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>

namespace nuvrel::test {
namespace {

namespace json = boost::json;

const char* const k_suite = "node_modules/@modelcontextprotocol/conformance/dist/index.js";

// A 1x1 PNG and a short WAV header: the suite checks kinds and fields, not pixels.
const char* const k_png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const char* const k_wav = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQAAAAA=";

json::object text(const char* t) { return {{"type", "text"}, {"text", t}}; }
json::object image() { return {{"type", "image"}, {"data", k_png}, {"mimeType", "image/png"}}; }
json::object resource() {
  return {{"type", "resource"},
          {"resource", {{"uri", "nuvrel://page/conformance"}, {"mimeType", "text/plain"}, {"text", "An embedded page"}}}};
}

/// The tools the suite's server scenarios call, and what the tab answers.
struct SuiteTool {
  const char* name;
  json::array content;
  bool is_error = false;
};

std::vector<SuiteTool> suite_tools() {
  return {
      {"test_simple_text", {text("This is a simple text response for testing.")}, false},
      {"test_image_content", {image()}, false},
      {"test_audio_content", {json::object{{"type", "audio"}, {"data", k_wav}, {"mimeType", "audio/wav"}}}, false},
      {"test_embedded_resource", {resource()}, false},
      {"test_multiple_content_types", {text("Multiple content types test:"), image(), resource()}, false},
      {"test_error_handling", {text("This tool intentionally returns an error for testing")}, true},
  };
}

void offer_suite_tools(FakeTab& tab) {
  json::array tools;
  for (const auto& t : suite_tools()) tools.push_back(FakeTab::tool(t.name, std::string("Conformance tool ") + t.name));
  tab.set_tools(tools);
  for (const auto& t : suite_tools()) {
    json::object result{{"content", t.content}};
    if (t.is_error) result["isError"] = true;
    tab.on_tool(t.name, TabReply::result(json::serialize(result)));
  }
}

TEST(McpConformance, ServerScenariosOfToolsAndPingPass) {
  if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
  HubProcess hub({"--no-repl"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  ASSERT_TRUE(hub.wait_for_err("Waiting for browser clients to connect...")) << hub.err();
  FakeTab tab(hub.ws_port(), "https://conformance.nuvrel.com/", "conformance.nuvrel.com");
  offer_suite_tools(tab);
  ASSERT_TRUE(hub.wait_for_err("Organization connected: https://conformance.nuvrel.com/")) << hub.err();

  const std::string url = "http://127.0.0.1:" + std::to_string(hub.mcp_port()) + "/mcp";
  TempDir results;  // the suite writes its result files where it runs
  for (const char* scenario :
       {"server-initialize", "ping", "tools-list", "tools-call-simple-text", "tools-call-error", "tools-call-image",
        "tools-call-audio", "tools-call-embedded-resource", "tools-call-mixed-content", "server-sse-multiple-streams"}) {
    const auto r = run_node_peer(k_suite, {"server", "--url", url, "--scenario", scenario}, std::chrono::seconds(120),
                                 results.path());
    EXPECT_EQ(r.exit_code, 0) << scenario << "\n" << node_output(r) << "\n--- hub ---\n" << hub.err();
    EXPECT_EQ(r.out.find("FAILURE"), std::string::npos) << scenario << "\n" << r.out;
  }
}

}  // namespace
}  // namespace nuvrel::test
