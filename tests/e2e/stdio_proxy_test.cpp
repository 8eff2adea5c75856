// The stdio proxy as a client sees it: the built binary between a pipe and
// an HTTP peer on loopback.

#include "support/canned_http_server.h"
#include "support/child_process.h"
#include "support/hub_fixture.h"
#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;

// Runs the built binary's stdio command against an HTTP peer that gives one fixed response, then
// compares exit code, standard output, standard error and the requests the peer recorded. Tests
// whose input is known beforehand pass it to run_binary and judge the finished run; those that
// must act midway hold a ChildProcess, read its lines under a time limit, close its input and wait
// for it to end. The proxy's own ping is the first request a peer records, so client messages
// start at index 1. This constant is both that ping's expected body and a sample client request.
constexpr char k_ping[] = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

std::vector<std::string> stdio_args(int port) { return {"stdio", "--port", std::to_string(port)}; }

/// A port that nothing listens on (a listener that was just closed).
int closed_port() {
  // The port is read while the listener still exists; the listener is destroyed on return, so the
  // caller gets a number whose listener has already gone.
  CannedHttpServer server("");
  return server.port();
}

/// The bodies the peer received after the start-up ping.
std::vector<std::string> relayed(const CannedHttpServer& server) {
  std::vector<std::string> out;
  const auto requests = server.requests();
  // Index 0 is the ping. With no requests, or only the ping, the loop does not run and the result
  // is empty.
  for (std::size_t i = 1; i < requests.size(); ++i) out.push_back(requests[i].body);
  return out;
}

TEST(StdioProxy, RefusesToStartWithoutAHub) {
  const int port = closed_port();
  // A request is waiting on standard input, so the empty output below shows that it gets no answer
  // when the start-up check fails.
  const auto r = run_binary(stdio_args(port), {.stdin_text = std::string(k_ping) + "\n"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: cannot connect to nuvrelcli MCP server on port " + std::to_string(port) +
                       " \u2014 is it running?\n"
                       "Start nuvrelcli first (run 'nuvrelcli mcp' in another terminal), then use 'nuvrelcli stdio'.\n");
}

TEST(StdioProxy, ChecksTheHubWithAPing) {
  // Even a 404 in plain text counts as a running hub: the check needs an HTTP answer, not a
  // successful one, and the answer's body is not printed.
  CannedHttpServer server(CannedHttpServer::response(404, "not here", "text/plain"));
  const auto r = run_binary(stdio_args(server.port()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const auto requests = server.requests();
  // An assertion, because requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/mcp");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, k_ping);
}

TEST(StdioProxy, WritesEachAnswerAsExactlyOneLine) {
  struct Case {
    std::string response;
    std::string out;
  };
  // Trailing line breaks are removed and one is added, so a body ending in "\r\n\n" still ends as
  // one line. A body with nothing left, such as "\n", writes nothing, and a 202 writes nothing
  // even with a body. Other statuses do not matter: the 500's "boom" is passed on.
  const Case cases[] = {
      {CannedHttpServer::response(200, "{\"x\":1}\n"), "{\"x\":1}\n"},
      {CannedHttpServer::response(200, "{\"x\":1}"), "{\"x\":1}\n"},
      {CannedHttpServer::response(200, "{\"x\":1}\r\n\n"), "{\"x\":1}\n"},
      {CannedHttpServer::response(500, "boom", "text/plain"), "boom\n"},
      {CannedHttpServer::response(403, "", "text/plain"), ""},
      {CannedHttpServer::response(200, "\n"), ""},
      {CannedHttpServer::response(202, ""), ""},
      {CannedHttpServer::response(202, "{\"ignored\":true}"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    // The same response also answers the start-up ping, so a proxy that printed that answer would
    // show "boom" twice here.
    CannedHttpServer server(c.response);
    const auto r = run_binary(stdio_args(server.port()), {.stdin_text = std::string(k_ping) + "\n"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(StdioProxy, RelaysJsonLinesUnchangedAndDropsTheRest) {
  CannedHttpServer server(CannedHttpServer::response(200, "{}\n"));
  // In order: two blank lines, an object ending in CR LF, text, an array, a number, a blank line,
  // two objects on one line, a no-break space, a Ctrl-Z byte, and an object without a final line
  // break. Only three of these are logged: the text, the two objects and the Ctrl-Z. The no-break
  // space is dropped silently, like the other blank lines.
  const std::string input =
      "  \n\r\n{\"a\": 1}\r\nnot json\n[1,2]\n42\n\t \n{\"b\":2} {\"c\":3}\n\xc2\xa0\n\x1a\n{\"id\":\"x\"}";
  const auto r = run_binary(stdio_args(server.port()), {.stdin_text = input});
  EXPECT_EQ(r.exit_code, 0);
  // The CR is gone but the space inside the first object stays. Any single JSON value passes, even
  // 42, and the unterminated last line is sent too.
  EXPECT_EQ(relayed(server), (std::vector<std::string>{"{\"a\": 1}", "[1,2]", "42", "{\"id\":\"x\"}"}));
  EXPECT_EQ(r.out, "{}\n{}\n{}\n{}\n");
  // Three log lines on standard error, with the log's date-time prefix: a
  // Ctrl-Z byte is one more line that is not JSON, never the end of input.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex(R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[stdio\] ignoring non-JSON input: [^\n]+\n){3})")))
      << r.err;
}

TEST(StdioProxy, EndsOnALineLongerThanTenMebibytes) {
  CannedHttpServer server(CannedHttpServer::response(200, "{}"));
  // The middle line is 10485761 bytes, one over the limit. The valid line after it shows that
  // reading stops there instead of skipping to the next line.
  const std::string input = "{\"id\":1}\n" + std::string(10 * 1024 * 1024 + 1, 'x') + "\n{\"id\":2}\n";
  const auto r = run_binary(stdio_args(server.port()), {.stdin_text = input});
  // The read error ends the proxy with status 0, as a normal end of input does.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(relayed(server), std::vector<std::string>{"{\"id\":1}"});
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[stdio\] stdin read error: line longer than 10485760 bytes\n)")))
      << r.err;
}

TEST(StdioProxy, AnswersItselfWhenTheHubGoesAway) {
  // Held by pointer so that the peer can be destroyed while the proxy runs.
  auto server = std::make_unique<CannedHttpServer>(CannedHttpServer::response(200, "{\"ok\":1}\n"));
  ChildProcess proxy(binary_command(stdio_args(server->port())));
  proxy.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
  // This answer proves that the start-up check has passed. Stopping the peer earlier could make
  // the proxy refuse to start instead.
  EXPECT_EQ(proxy.read_line(10s), "{\"ok\":1}");
  // Must come before the reset, which leaves the pointer null.
  const int port = server->port();
  server.reset();

  struct Case {
    std::string request;
    std::string id_member;
  };
  // The id comes back with its JSON type, so 7 and "7" stay distinct. The notification has no id,
  // and its error line has no id member either.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})", R"("id":7,)"},
      {R"({"jsonrpc":"2.0","id":"7","method":"tools/list"})", R"("id":"7",)"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    proxy.write(c.request + "\n");
    const auto line = proxy.read_line(10s);
    ASSERT_TRUE(line) << proxy.out() << proxy.err();
    // Only the start is compared, as the rest of the message gives the cause of the failure; the
    // port must appear somewhere in it.
    EXPECT_TRUE(line->starts_with(R"({"jsonrpc":"2.0",)" + c.id_member +
                                  R"("error":{"code":-32000,"message":"Failed to reach nuvrelcli HTTP server: )"))
        << *line;
    EXPECT_NE(line->find(std::to_string(port)), std::string::npos) << *line;
  }
  proxy.close_stdin();
  EXPECT_EQ(proxy.wait(10s), 0);
  // The four expected lines were read above, so anything here would be an extra one.
  EXPECT_EQ(proxy.out(), "");
  EXPECT_EQ(proxy.err(), "");
}

TEST(StdioProxy, AHubWithoutEventStreamsIsAskedOnceAndSaidSo) {
  // A peer that takes notifications (202) but answers its stream with 202
  // too: no stream to hold, so no reconnecting, and one log line.
  CannedHttpServer server(CannedHttpServer::response(202, ""));
  ChildProcess proxy(binary_command(stdio_args(server.port())));
  proxy.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  // The three requests are the ping, the notification and then the stream's GET, at index 2.
  ASSERT_TRUE(eventually([&] { return server.requests().size() >= 3; }, 10s));
  const auto requests = server.requests();
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].target, "/mcp");
  proxy.close_stdin();
  EXPECT_EQ(proxy.wait(10s), 0);
  EXPECT_EQ(proxy.out(), "");
  // The match must cover the whole of standard error, so a second refusal line would fail it.
  EXPECT_TRUE(std::regex_match(
      proxy.err(),
      std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[stdio\] the hub refused its event stream \(HTTP 202\); )"
                 R"(notifications will not reach the client\n)")))
      << proxy.err();
}

TEST(StdioProxy, HelpShowsTheClientConfiguration) {
  const auto r = run_binary({"stdio", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  // Only the beginning is fixed; text after the sample configuration may change freely.
  EXPECT_TRUE(r.out.starts_with(
      "Start a stdio-to-HTTP proxy that reads JSON-RPC messages from stdin and\n"
      "forwards them to a running nuvrelcli MCP server over HTTP.\n\n"
      "This allows MCP clients that only support stdio transport (like Claude Desktop)\n"
      "to connect to Nuvrel. The main nuvrelcli instance must already be running.\n\n"
      "Example Claude Desktop configuration:\n\n"
      "  {\n"
      "    \"mcpServers\": {\n"
      "      \"nuvrel\": {\n"
      "        \"command\": \"/path/to/nuvrelcli\",\n"
      "        \"args\": [\"stdio\"]\n"
      "      }\n"
      "    }\n"
      "  }\n"))
      << r.out;
}

}  // namespace
}  // namespace nuvrel::test
