// download_file and upload_file as an agent calls them: answered by the hub
// with local URLs once routing has chosen the organization.

#include "hub/blob_tools.h"

#include "support/hub_fixture.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace nuvrel::hub {
namespace {

namespace json = boost::json;
using test::HubFixture;
using test::TabReply;

constexpr const char* k_org = "https://acme.nuvrel.com/";

struct ToolAnswer {
  std::string text;
  bool is_error = false;
};

// A result without "isError" counts as a success. Only the first content item is read, and at()
// throws if it is missing, which fails the test.
ToolAnswer call(HubFixture& f, const std::string& tool, const json::object& arguments) {
  const auto result = f.call_tool(tool, arguments);
  const auto* flag = result.as_object().if_contains("isError");
  return {std::string(result.at("content").at(0).at("text").as_string()), flag != nullptr && flag->as_bool()};
}

// The reply is chosen to be awkward: a quote and angle brackets in the file name, an unknown
// member, and a size of 2^53 + 1, which a double would round to 9007199254740992.
TEST(BlobTools, DownloadFileAnswersWithTheBlobAndItsUrl) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
  tab->on_tool("_internal_get_blob_info",
               TabReply::text(R"({"blob_guid":"g-1","filename":"it's <a>.pdf","mime_type":"application/pdf",)"
                              R"("size":9007199254740993,"extra":true})"));
  const auto answer = call(f, "download_file", {{"workspace", "Team Notes & more"}, {"blob_guid", "b/1"}});
  EXPECT_FALSE(answer.is_error);
  const std::string url = fmt::format(
      "http://127.0.0.1:{}/blob/download?workspace=Team+Notes+%26+more\\u0026blob=b%2F1", f.mcp_port());
  // The quote in the hint is escaped in layers: the shell form it'\''s has one backslash, JSON
  // doubles it, and the C++ literal doubles it again to four. In "filename" the quote stays as it
  // is, since no shell reads that member.
  EXPECT_EQ(answer.text, "{\n"
                         "  \"blob_guid\": \"g-1\",\n"
                         "  \"download_url\": \"" + url + "\",\n"
                         "  \"filename\": \"it's \\u003ca\\u003e.pdf\",\n"
                         "  \"hint\": \"Use curl or HTTP GET to download: curl -o 'it'\\\\''s \\u003ca\\u003e.pdf' '" +
                             url + "'\",\n"
                         "  \"mime_type\": \"application/pdf\",\n"
                         "  \"size\": 9007199254740993\n"
                         "}");
  // Only the lookup reaches the tab, with the agent's two values.
  ASSERT_EQ(tab->requests().size(), 1u);
  EXPECT_EQ(tab->requests()[0].tool(), "_internal_get_blob_info");
  // Parsed objects are compared, so the order of the members does not matter.
  EXPECT_EQ(tab->requests()[0].arguments(), json::parse(R"({"blob_guid":"b/1","workspace":"Team Notes & more"})"));
}

// The file name "a b&c.txt" must come out in two forms: a+b%26c.txt in the URL, and with its space
// kept in the curl path, where the & changes only through JSON escaping.
TEST(BlobTools, UploadFileAnswersWithTheUploadUrlAlone) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
  const auto answer =
      call(f, "upload_file", {{"workspace", "ws 1"}, {"filename", "a b&c.txt"}, {"mime_type", "text/plain"}});
  EXPECT_FALSE(answer.is_error);
  const std::string url = fmt::format(
      "http://127.0.0.1:{}/blob/upload?workspace=ws+1\\u0026filename=a+b%26c.txt\\u0026mime_type=text%2Fplain",
      f.mcp_port());
  EXPECT_EQ(answer.text, "{\n"
                         "  \"hint\": \"POST the raw file data using curl: curl -X POST --data-binary "
                         "'@/path/to/a b\\u0026c.txt' '" + url + "'\",\n"
                         "  \"upload_url\": \"" + url + "\"\n"
                         "}");
  // A tab is connected and could have been asked, so the empty list shows that the upload answer
  // needs no lookup.
  EXPECT_TRUE(tab->requests().empty());
}

// Covers each stage at which a call can fail: the argument check, the tab's answer and the reading
// of the blob info. The full text is compared, so the prefixes are part of what is fixed here.
TEST(BlobTools, FailuresAreErrorResults) {
  struct Case {
    const char* name;
    const char* tool;
    json::object arguments;
    std::optional<TabReply> info_reply;  // nothing: the tab is never asked
    std::string text;
  };
  const json::object download{{"workspace", "w"}, {"blob_guid", "b"}};
  // The rows with no tab reply include a number and an empty string, which must read as missing. A
  // tool error and a JSON-RPC error give the same "tool error: " wording, and the code -32000 does
  // not appear.
  const Case cases[] = {
      {"download without blob", "download_file", {{"workspace", "w"}}, {},
       "Missing required parameters: workspace, blob_guid"},
      {"download with a number", "download_file", {{"workspace", "w"}, {"blob_guid", 5}}, {},
       "Missing required parameters: workspace, blob_guid"},
      {"upload without type", "upload_file", {{"workspace", "w"}, {"filename", "f"}, {"mime_type", ""}}, {},
       "Missing required parameters: workspace, filename, mime_type"},
      {"tool error", "download_file", download, TabReply::text("no such blob", true),
       "Failed to get blob info: tool error: no such blob"},
      {"JSON-RPC error", "download_file", download, TabReply::error(-32000, "boom"),
       "Failed to get blob info: tool error: boom"},
      {"not JSON", "download_file", download, TabReply::text("blob!"),
       "Failed to parse blob info: syntax error"},
      {"size as text", "download_file", download, TabReply::text(R"({"size":"12"})"),
       "Failed to parse blob info: cannot read blob info: a member has the wrong type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new hub and tab for each case keep the request count at the end to this case's own calls.
    HubFixture f;
    auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
    if (c.info_reply) tab->on_tool("_internal_get_blob_info", *c.info_reply);
    const auto answer = call(f, c.tool, c.arguments);
    EXPECT_TRUE(answer.is_error);
    EXPECT_EQ(answer.text, c.text);
    // The presence of a reply doubles as the expected count: one lookup if the case has a reply,
    // none if the arguments were refused first.
    EXPECT_EQ(tab->requests().size(), c.info_reply ? 1u : 0u);
  }
}

// Calls with no tab, with a named organization and with an ambiguous one, in that order; the later
// steps depend on the tabs connected before them.
TEST(BlobTools, RoutingComesFirst) {
  HubFixture f;
  // No tab: the resolution error, not the interception's own checks.
  EXPECT_EQ(call(f, "upload_file", {}).text,
            "no Nuvrel organizations are connected. Please open Nuvrel in your browser");
  auto acme = f.connect_tab(k_org, "acme.nuvrel.com");
  auto beta = f.connect_tab("https://beta.nuvrel.com/", "beta.nuvrel.com");
  beta->on_tool("_internal_get_blob_info", TabReply::text(R"({"blob_guid":"b","filename":"f","mime_type":"m"})"));
  // The organization is named by its hostname although the tab registered with a full URL, and the
  // lookup must reach that tab alone. The reply has no "size", which is allowed.
  const auto answer =
      call(f, "download_file", {{"organization", "beta.nuvrel.com"}, {"workspace", "w"}, {"blob_guid", "b"}});
  EXPECT_FALSE(answer.is_error) << answer.text;
  EXPECT_TRUE(acme->requests().empty());
  EXPECT_EQ(beta->requests().size(), 1u);
  // These arguments are complete, so the error can come only from routing, which does not choose
  // between two connected tabs by itself.
  EXPECT_TRUE(call(f, "upload_file", {{"workspace", "w"}, {"filename", "f"}, {"mime_type", "m"}})
                  .text.starts_with("multiple organizations are connected: "));
}

}  // namespace
}  // namespace nuvrel::hub
