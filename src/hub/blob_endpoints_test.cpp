// /blob/download and /blob/upload over real HTTP, with a fake tab holding
// the attachments.

#include "hub/blob_endpoints.h"

#include "base/base64.h"
#include "base/http_client.h"
#include "base/url_query.h"
#include "support/hub_fixture.h"
#include "support/log_capture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace nuvrel::hub {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::HubFixture;
using test::LogCapture;
using test::TabReply;

// The org address of the tab in tests that need just one. With a single tab connected the hub
// forwards to it whatever workspace the query names, so these tests set up no workspace lookup.
constexpr const char* k_org = "https://acme.nuvrel.com/";

// The length doubles as the seed, and the standard fixes mt19937_64's sequence, so a size that
// fails gives the same bytes on the next run. A length of 0 skips the loop and gives an empty
// string.
std::string random_bytes(std::size_t n) {
  std::mt19937_64 gen(n);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t r = gen();
    // The last step may have fewer than 8 bytes left: for n = 5 the only pass copies 5 of the 8
    // drawn. A full copy there would write past the end of the string.
    std::memcpy(out.data() + i, &r, std::min<std::size_t>(8, n - i));
  }
  return out;
}

// The result text of a successful download_file. "size" counts the raw bytes, not the base64.
// Serializing escapes control characters in the name and type, so a line break put in here is a
// real one again once the hub has read the JSON.
std::string download_text(std::string_view bytes, std::string_view filename, std::string_view mime_type) {
  return json::serialize(json::object{{"blob_guid", "g"},
                                      {"filename", filename},
                                      {"mime_type", mime_type},
                                      {"size", bytes.size()},
                                      {"data_base64", base::base64_encode(bytes)}});
}

// One whole exchange with the hub's MCP listener, with the body sent in one go. The time-out has
// to outlast the hub's own wait for a tab, or the cases with a silent tab would see the client
// give up instead of the hub's 502.
base::HttpResult request(HubFixture& f, const std::string& method, const std::string& target,
                         std::string body = {}) {
  base::HttpRequest req;
  req.method = method;
  req.port = f.mcp_port();
  req.target = target;
  req.body = std::move(body);
  req.timeout = 60s;
  return base::http_exchange(req);
}

// Each value is escaped by itself: left raw, the "&" in "a&b.bin" would end the filename at "a"
// and start another parameter.
std::string upload_target(std::string_view workspace, std::string_view filename, std::string_view mime_type) {
  return fmt::format("/blob/upload?workspace={}&filename={}&mime_type={}", base::query_escape(workspace),
                     base::query_escape(filename), base::query_escape(mime_type));
}

TEST(BlobEndpoints, MoveBytesExactlyBothWays) {
  // Room for 64 MiB to cross a sanitized build.
  auto settings = HubFixture::fast_settings();
  settings.hub_call_timeout = 120s;
  HubFixture f(settings);
  auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
  // The sizes cover the ends base64 can have: 0 bytes give no text, 5 leave two over (8 characters
  // with one "="), 256 and 64 MiB leave one over (two "="). 64 MiB becomes 89,478,488 characters.
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{256}, std::size_t{64} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes = random_bytes(size);
    // Set anew in each round, since the answer carries that round's bytes.
    tab->on_tool("download_file", TabReply::text(download_text(bytes, "report 1.pdf", "application/pdf")));
    // The "+" stands for a space in a query, so the tab must be given "Team Notes", as checked
    // below.
    auto got = request(f, "GET", "/blob/download?workspace=Team+Notes&blob=b1");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, here
    // up to 64 MiB each.
    EXPECT_TRUE(got->body == bytes);
    EXPECT_EQ(got->header("Content-Type"), "application/pdf");
    EXPECT_EQ(got->header("Content-Disposition"), "attachment; filename=\"report 1.pdf\"");
    EXPECT_EQ(got->header("Content-Length"), std::to_string(size));
    // Boost.JSON compares objects without regard to the order of members, so the order in which
    // the hub writes the arguments does not matter.
    EXPECT_EQ(tab->requests().back().arguments(), json::parse(R"({"blob_guid":"b1","workspace":"Team Notes"})"));
    if (size == 0) continue;  // an empty upload is refused, see below

    // The space after the comma is deliberate: parsing and serializing again would drop it, so the
    // comparison of the body below shows that the tab's text is passed on as it came.
    tab->on_tool("upload_file", TabReply::text(R"({"blob_guid":"new-1", "ok":true})"));
    auto sent = request(f, "POST", upload_target("Team Notes", "a&b.bin", "application/x-thing"), bytes);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(sent->header("Content-Type"), "application/json");
    EXPECT_EQ(sent->body, R"({"blob_guid":"new-1", "ok":true})");
    const auto args = tab->requests().back().arguments().as_object();
    // upload_params writes the arguments by hand, so the count guards against a member too many,
    // which the lookups below would not notice.
    EXPECT_EQ(args.size(), 4u);
    EXPECT_EQ(args.at("workspace"), "Team Notes");
    EXPECT_EQ(args.at("filename"), "a&b.bin");
    EXPECT_EQ(args.at("mime_type"), "application/x-thing");
    // Decoding gives a result that may hold an error, and an error never equals the bytes, so
    // broken base64 fails here too.
    EXPECT_TRUE(base::base64_decode(args.at("data_base64").as_string()) == bytes);
  }
}

TEST(BlobEndpoints, DownloadWithoutTypeOrNameIsAnAnonymousOctetStream) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
  tab->on_tool("download_file", TabReply::text(download_text("abc", "", "")));
  auto got = request(f, "GET", "/blob/download?workspace=w&blob=b");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "abc");
  EXPECT_EQ(got->header("Content-Type"), "application/octet-stream");
  // For an empty name download_answer adds no such header at all, and header() reads as empty for
  // one that is absent.
  EXPECT_EQ(got->header("Content-Disposition"), "");
}

// header_safe drops only the control characters and keeps the text around them. The would-be
// headers therefore end up inside the values: "a\r\nSet-Cookie: x=1\r\n.txt" loses four characters
// and becomes "aSet-Cookie: x=1.txt".
TEST(BlobEndpoints, HeaderValuesFromTheTabCannotAddHeaders) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
  tab->on_tool("download_file", TabReply::text(download_text("abc", "a\r\nSet-Cookie: x=1\r\n.txt", "text/plain\r\nX: y")));
  auto got = request(f, "GET", "/blob/download?workspace=w&blob=b");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header("Set-Cookie"), "");
  EXPECT_EQ(got->header("X"), "");
  EXPECT_EQ(got->header("Content-Disposition"), "attachment; filename=\"aSet-Cookie: x=1.txt\"");
  EXPECT_EQ(got->header("Content-Type"), "text/plainX: y");
}

struct ErrorCase {
  const char* name;
  std::string method;
  std::string target;
  std::string body;
  int tabs;                         // connected before the request
  // Left empty, it also makes expect_error require that no tab received anything, so a case in
  // which the hub may ask a tab has to set it.
  std::optional<TabReply> reply;    // the tab's answer to the forwarded tool
  int status;
  // Without the line break that ends the body of an error; expect_error adds it.
  std::string message;
  std::string log_line;  // "" when nothing is logged
};

void expect_error(const ErrorCase& c) {
  SCOPED_TRACE(c.name);
  // Declared before the fixture and so destroyed after it: the capture is in place for the hub's
  // whole life.
  LogCapture log;
  HubFixture f;
  std::vector<std::unique_ptr<test::FakeTab>> tabs;
  for (int i = 0; i < c.tabs; ++i) {
    tabs.push_back(f.connect_tab(fmt::format("https://t{}.nuvrel.com/", i), fmt::format("t{}.nuvrel.com", i)));
    if (c.reply) {
      // Both tools get the same reply, so one table row works for either endpoint.
      tabs.back()->on_tool("download_file", *c.reply);
      tabs.back()->on_tool("upload_file", *c.reply);
    }
  }
  auto got = request(f, c.method, c.target, c.body);
  // A failed ASSERT leaves only this function, so the caller's loop still runs the remaining
  // cases.
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, c.status);
  EXPECT_EQ(got->body, c.message + "\n");
  EXPECT_EQ(got->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(got->header("X-Content-Type-Options"), "nosniff");
  // "[blob " begins the log lines of both endpoints, so this rules out a line from either.
  if (c.log_line.empty()) {
    EXPECT_EQ(log.count("[blob "), 0u);
  } else {
    EXPECT_TRUE(log.contains(c.log_line)) << c.log_line;
  }
  if (!c.reply) {
    for (const auto& tab : tabs) EXPECT_TRUE(tab->requests().empty());
  }
}

// The status tells how far a request got: 405 and 400 are refused before a tab is looked for, 502
// means no tab could be chosen or none answered, and 500 means an answer came but held no usable
// file. Parse and decode details go to the log alone, while a tool error's text goes to the client
// as well.
TEST(BlobEndpoints, DownloadErrors) {
  const std::string ok = "/blob/download?workspace=w&blob=b";
  const ErrorCase cases[] = {
      {"POST", "POST", ok, "x", 1, {}, 405, "Method not allowed", ""},
      {"PUT", "PUT", ok, "", 1, {}, 405, "Method not allowed", ""},
      {"no blob", "GET", "/blob/download?workspace=w", "", 1, {}, 400,
       "Missing required query parameters: workspace, blob", ""},
      {"empty workspace", "GET", "/blob/download?workspace=&blob=b", "", 1, {}, 400,
       "Missing required query parameters: workspace, blob", ""},
      {"no tab", "GET", ok, "", 0, {}, 502, "no Nuvrel organizations are connected. Please open Nuvrel in your browser",
       ""},
      {"two tabs, unknown workspace", "GET", ok, "", 2, TabReply::text(R"({"workspaces":[]})"), 502,
       "multiple organizations are connected: [https://t0.nuvrel.com/ https://t1.nuvrel.com/]. Specify a workspace "
       "with --workspace / -w (or 'use workspace <name>') to auto-resolve",
       ""},
      {"tab error", "GET", ok, "", 1, TabReply::error(-32000, "no such blob"), 500,
       "Download failed: tool error: no such blob", "[blob download] Tool error: tool error: no such blob"},
      {"result not JSON", "GET", ok, "", 1, TabReply::text("data!"), 500, "Failed to parse download result",
       "[blob download] Failed to parse result: syntax error"},
      {"no data", "GET", ok, "", 1, TabReply::text(R"({"filename":"f"})"), 500, "Failed to parse download result",
       "[blob download] Failed to parse result: cannot read download result: no data_base64 string"},
      {"bad base64", "GET", ok, "", 1, TabReply::text(R"({"data_base64":"abc!"})"), 500, "Failed to decode file data",
       "[blob download] Failed to decode base64: illegal base64 data at input byte 3"},
      {"tab silent", "GET", ok, "", 1, TabReply::never(), 502,
       "Download failed: timeout waiting for response from https://t0.nuvrel.com/",
       "[blob download] WebSocket call failed: timeout waiting for response from https://t0.nuvrel.com/"},
      // A large answer reaches its waiter by its id alone, and fails there
      // at once rather than after the time-out.
      {"large answer cut short", "GET", ok, "", 1, TabReply::result(R"({"content":[")" + std::string(100'000, 'x')),
       500, "Download failed: failed to parse response: incomplete JSON",
       "[blob download] Tool error: failed to parse response: incomplete JSON"},
  };
  for (const auto& c : cases) expect_error(c);
}

// The rows depend on the order of the handler's checks: method, query, body, then tab. The GET row
// has an empty body and still gets 405, and the "no tab" row needs its "x", since an empty body
// would give 400 first.
TEST(BlobEndpoints, UploadErrors) {
  const std::string ok = "/blob/upload?workspace=w&filename=f&mime_type=m";
  const ErrorCase cases[] = {
      {"GET", "GET", ok, "", 1, {}, 405, "Method not allowed", ""},
      {"no type", "POST", "/blob/upload?workspace=w&filename=f", "x", 1, {}, 400,
       "Missing required query parameters: workspace, filename, mime_type", ""},
      {"no name", "POST", "/blob/upload?workspace=w&filename=&mime_type=m", "x", 1, {}, 400,
       "Missing required query parameters: workspace, filename, mime_type", ""},
      {"empty body", "POST", ok, "", 1, {}, 400, "Empty request body", ""},
      {"no tab", "POST", ok, "x", 0, {}, 502,
       "no Nuvrel organizations are connected. Please open Nuvrel in your browser", ""},
      {"tool error", "POST", ok, "x", 1, TabReply::text("quota exceeded", true), 500,
       "Upload failed: tool error: quota exceeded", "[blob upload] Tool error: tool error: quota exceeded"},
      {"tab silent", "POST", ok, "x", 1, TabReply::never(), 502,
       "Upload failed: timeout waiting for response from https://t0.nuvrel.com/",
       "[blob upload] WebSocket call failed: timeout waiting for response from https://t0.nuvrel.com/"},
  };
  for (const auto& c : cases) expect_error(c);
}

// No tab is connected, so 405 rather than 502 shows that the method is checked first. The body is
// empty because an answer to HEAD carries none, whatever the error text.
TEST(BlobEndpoints, HeadIsNotAllowed) {
  HubFixture f;
  auto got = request(f, "HEAD", "/blob/download?workspace=w&blob=b");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 405);
  EXPECT_EQ(got->body, "");
}

/// curl sends "Expect: 100-continue" before larger bodies and waits for the
/// interim answer before it sends the body.
TEST(BlobEndpoints, UploadAnswersExpectContinueBeforeTheBody) {
  HubFixture f;
  auto tab = f.connect_tab(k_org, "acme.nuvrel.com");
  tab->on_tool("upload_file", TabReply::text(R"({"ok":true})"));
  namespace asio = boost::asio;
  // A bare socket, because request() hands over headers and body together and this test has to
  // pause between them.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), f.mcp_port()});
  asio::write(socket, asio::buffer(fmt::format("POST /blob/upload?workspace=w&filename=f&mime_type=m HTTP/1.1\r\n"
                                               "Host: 127.0.0.1:{}\r\nContent-Length: 5\r\n"
                                               "Expect: 100-continue\r\n\r\n",
                                               f.mcp_port())));
  std::string received;
  asio::read_until(socket, asio::dynamic_buffer(received), "\r\n\r\n");
  // read_until may take in more than the delimiter, so equality also shows that no final answer
  // came along with the interim one.
  EXPECT_EQ(received, "HTTP/1.1 100 Continue\r\n\r\n");
  // The dynamic buffer appends to the string; without this the check for "200 OK" would find the
  // interim answer at the front.
  received.clear();
  // The temporary string lives until the end of the statement, which is enough because this write
  // blocks until all of it is sent.
  asio::write(socket, asio::buffer(std::string("hello")));
  // Reads up to the expected body rather than to the end of the stream, as an HTTP/1.1 connection
  // may stay open after the answer.
  asio::read_until(socket, asio::dynamic_buffer(received), "{\"ok\":true}");
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n")) << received;
  ASSERT_EQ(tab->requests().size(), 1u);
  // "hel" encodes to "aGVs" and "lo" to "bG8=", so all five bytes sent after the interim answer
  // reached the tab.
  EXPECT_EQ(tab->requests()[0].arguments().at("data_base64"), "aGVsbG8=");
}

}  // namespace
}  // namespace nuvrel::hub
