// The hub as users start it, the built program in a process of its own,
// between fake tabs and agents on loopback: each call reaches the tab of its
// organization, and attachments cross the hub byte for byte both ways.
#include "base/base64.h"
#include "base/http_client.h"
#include "base/url_query.h"
#include "support/hub_process.h"
#include "support/run_binary.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nuvrel::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Full URLs as the tabs announce them. The hub repeats this spelling, final slash included, in its
// error texts and in the merged workspace list, so the expected strings below depend on it.
const std::string k_acme = "https://acme.nuvrel.com/";
const std::string k_beta = "https://beta.nuvrel.com/";

/// The text of the first item of a tools/call's result, and its error flag.
struct CallResult {
  // Also holds the reason when no usable answer came, so that a comparison with the expected text
  // shows it.
  std::string text;
  bool is_error = false;
};

// Makes one tools/call and reduces the answer to text and flag. A transport failure or an answer
// without a result becomes a CallResult with is_error set, so callers need no checks of their own.
// A body that is not JSON, or a result without content, throws and fails the test.
CallResult call(std::uint16_t port, const std::string& tool, const json::object& arguments = {}) {
  const json::object body{{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
  auto res = base::http_post(port, "/mcp", "application/json", json::serialize(body), 60s);
  if (!res) return {"transport error: " + res.error().message, true};
  const auto answer = json::parse(res->body);
  // if_contains gives a null pointer for an absent key. A JSON-RPC error answer has no "result",
  // and its whole body then goes into the text.
  const auto* result = answer.as_object().if_contains("result");
  if (result == nullptr) return {"no result: " + res->body, true};
  const auto* flag = result->as_object().if_contains("isError");
  // A missing isError counts as success, and so does one that is not a boolean.
  return {std::string(result->at("content").at(0).at("text").as_string()),
          flag != nullptr && flag->is_bool() && flag->as_bool()};
}

// The tab's answer puts "workspaces" first, while the hub's merged answer ends with it. The prefix
// check further down can therefore tell a merged list from one tab's answer passed through.
std::string listing(const std::string& workspaces) {
  return R"({"workspaces":)" + workspaces + R"(,"active_workspace_guid":"","hint":""})";
}

TEST(HubServing, RoutesEachCallToTheTabOfItsOrganization) {
  HubProcess hub({"--no-repl"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  // With no tab connected the agent still gets a readable answer, not a transport failure.
  EXPECT_EQ(call(hub.mcp_port(), "search").text,
            "no Nuvrel organizations are connected. Please open Nuvrel in your browser");
  auto acme = hub.connect_tab(k_acme, "acme.host");
  acme->on_tool("search", TabReply::text("from acme"));
  acme->on_tool("list_workspaces", TabReply::text(listing(R"([{"guid":"a1","name":"Alpha"}])")));
  EXPECT_EQ(call(hub.mcp_port(), "search").text, "from acme") << "one tab takes every call";

  auto beta = hub.connect_tab(k_beta, "beta.host");
  beta->on_tool("search", TabReply::text("from beta"));
  beta->on_tool("list_workspaces", TabReply::text(listing(R"([{"guid":"b1","name":"\u00c9quipe Beta"}])")));
  struct Case {
    const char* what;
    json::object arguments;
    std::string text;
    bool is_error;
  };
  // The order matters to the count below. Cases one and three reach beta, two and four reach acme,
  // and the last two end in the hub with an error. The third case differs from the tab's name in
  // the case of an accented letter too, so folding ASCII letters would not find it.
  const Case cases[] = {
      {"full URL", {{"organization", k_beta}}, "from beta", false},
      {"host name", {{"organization", "acme.host"}}, "from acme", false},
      {"workspace name in another case", {{"workspace", "\u00e9QUIPE beta"}}, "from beta", false},
      {"workspace GUID", {{"workspace", "a1"}}, "from acme", false},
      {"no way to choose",
       {},
       "multiple organizations are connected: [https://acme.nuvrel.com/ https://beta.nuvrel.com/]. Specify a "
       "workspace with --workspace / -w (or 'use workspace <name>') to auto-resolve",
       true},
      {"unknown organization",
       {{"organization", "nope"}},
       "organization 'nope' is not connected. Connected organizations: [https://acme.nuvrel.com/ "
       "https://beta.nuvrel.com/]",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = call(hub.mcp_port(), "search", c.arguments);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.is_error, c.is_error);
  }
  // The agent's arguments reach the tab as they were sent.
  std::vector<json::value> searches;
  // Requests for other tools, such as list_workspaces, can be among those the tab received, so
  // just the searches are kept.
  for (const auto& r : beta->requests()) {
    if (r.tool() == "search") searches.push_back(r.arguments());
  }
  // The two are the full URL case and the workspace name case, in that order; index 1 is the
  // latter.
  ASSERT_EQ(searches.size(), 2u);
  // Equality of the whole object shows that the name keeps the agent's spelling and that the hub
  // adds no organization of its own.
  EXPECT_EQ(searches[1], json::parse(R"({"workspace":"\u00e9QUIPE beta"})"));

  // Without an organization the workspace lists of both tabs are merged,
  // each entry naming its organization, in the order the answers arrive.
  const auto merged = call(hub.mcp_port(), "list_workspaces").text;
  EXPECT_TRUE(merged.starts_with(R"({"active_workspace_guid":"","hint":"","workspaces":[)")) << merged;
  const auto parsed = json::parse(merged);
  std::vector<std::string> workspaces;
  for (const auto& w : parsed.at("workspaces").as_array()) workspaces.push_back(json::serialize(w));
  // Either tab may answer first, so the entries are sorted before they are compared.
  std::ranges::sort(workspaces);
  EXPECT_EQ(workspaces, (std::vector<std::string>{
                            R"({"guid":"a1","name":"Alpha","organization":"https://acme.nuvrel.com/"})",
                            "{\"guid\":\"b1\",\"name\":\"\u00c9quipe Beta\","
                            R"("organization":"https://beta.nuvrel.com/"})"}));
}

/// Every byte value, then `size` bytes that repeat no short pattern.
std::string attachment_bytes(std::size_t size) {
  std::string out;
  // Covers zero bytes, line ends and bytes above 127, which text handling on the way would damage.
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<char>(i));
  // Seeded with the size, so a given size yields the same bytes on each run and a failure can be
  // repeated.
  std::mt19937_64 gen(size);
  // Eight bytes a turn, the last turn cut to what is left. Size 7 takes one turn of min(8, 7) = 7
  // bytes, 263 in all with the 256 above; size 0 takes no turn and leaves 256.
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t r = gen();
    out.append(reinterpret_cast<const char*>(&r), std::min<std::size_t>(8, size - i));
  }
  return out;
}

// Sends one request to the hub with a method and target of the caller's choice. The body may stay
// empty, as for a GET. The long time-out leaves room for the attachment of several megabytes.
base::HttpResult exchange(std::uint16_t port, const std::string& method, const std::string& target,
                          std::string body = {}) {
  base::HttpRequest req;
  req.method = method;
  req.port = port;
  req.target = target;
  req.body = std::move(body);
  req.timeout = 120s;
  return base::http_exchange(req);
}

TEST(HubServing, AttachmentsCrossByteForByteBothWays) {
  HubProcess hub({"--no-repl"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  auto tab = hub.connect_tab(k_acme, "acme.host");
  // The lengths come to 256, 263 and 5,243,136 bytes. Divided by 3 they leave 1, 2 and 0, so the
  // base64 text ends in two, one and no padding characters, and all three endings are met.
  for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{5} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes = attachment_bytes(size);
    const json::object answer{{"blob_guid", "b1"},
                              {"filename", "r\u00e9sum\u00e9 1.pdf"},
                              {"mime_type", "application/pdf"},
                              {"size", bytes.size()},
                              {"data_base64", base::base64_encode(bytes)}};
    // Set anew on each pass, since the answer carries that pass's bytes.
    tab->on_tool("download_file", TabReply::text(json::serialize(answer)));
    const auto got = exchange(hub.mcp_port(), "GET", "/blob/download?workspace=Team+Notes&blob=b1");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not megabytes of binary
    // data.
    EXPECT_TRUE(got->body == bytes) << got->body.size() << " bytes instead of " << bytes.size();
    EXPECT_EQ(got->header("Content-Type"), "application/pdf");
    // The length is that of the decoded bytes; the base64 text the tab sent is about a third
    // longer.
    EXPECT_EQ(got->header("Content-Length"), std::to_string(bytes.size()));

    tab->on_tool("upload_file", TabReply::text(R"({"blob_guid":"new-1","ok":true})"));
    // The file name holds an ampersand, a space and a letter outside ASCII. Unescaped, the
    // ampersand would end the parameter and the name would arrive as "a".
    const auto sent = exchange(hub.mcp_port(), "POST",
                               fmt::format("/blob/upload?workspace={}&filename={}&mime_type={}",
                                           base::query_escape("Team Notes"), base::query_escape("a&b \u00fc.bin"),
                                           base::query_escape("application/x-thing")),
                               bytes);
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(sent->body, R"({"blob_guid":"new-1","ok":true})");
    // The exchange has been answered, so the upload is the latest request the tab saw. `auto`
    // drops the reference, so `args` is a copy.
    const auto args = tab->requests().back().arguments().as_object();
    EXPECT_EQ(args.at("filename"), "a&b \u00fc.bin");
    EXPECT_TRUE(base::base64_decode(args.at("data_base64").as_string()) == bytes);
  }
}

// Ctrl-C at the console ends the hub, its tabs' connections and its
// listeners with it: there is no other way out of a hub without a shell.
TEST(HubServing, CtrlCAtItsConsoleEndsTheHub) {
  HubProcess hub({"--no-repl"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  // An open tab connection is part of the case: the hub must end while it is held, and the tab
  // must see it close.
  auto tab = hub.connect_tab(k_acme, "acme.host");
  hub.interrupt();
  // The status is empty when the process does not end in time, which is why it is asserted before
  // it is read.
  const auto status = hub.wait_exit();
  ASSERT_TRUE(status) << "still running after Ctrl-C";
  // Linux reports the signal; Windows's status for it (STATUS_CONTROL_C_EXIT)
  // reads as 0 under Wine.
  if (!binary_is_windows()) {
    // The shell's convention for a death by signal: SIGINT is 2, so 130 is expected.
    EXPECT_EQ(*status, 128 + SIGINT);
  }
  EXPECT_TRUE(tab->wait_closed());
  const auto after = base::http_post(hub.mcp_port(), "/mcp", "application/json", "{}", 5s);
  EXPECT_FALSE(after) << "the MCP port still answers";
}

}  // namespace
}  // namespace nuvrel::test
