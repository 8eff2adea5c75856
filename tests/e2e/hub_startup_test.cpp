// The hub as users start it: the real binary in a child process.
#include "base/files.h"
#include "base/http_client.h"
#include "support/fake_tab.h"
#include "support/hub_process.h"
#include "support/reserved_port.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace nuvrel::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The last text of the start-up output. One test expects it after the version block with nothing
// following; with --quiet it must be the whole of standard output.
const std::string k_running =
    "  MCP server is running. AI agents and MCP clients can now connect.\n"
    "  The MCP will stay active until you exit/close this utility.\n"
    "  You can type commands here, or use the CLI from another terminal.\n"
    "  Type 'help' for a list of commands.\n\n";

// Gives back the body as it came, with its final line feed, or a "transport error" text.
// eventually_connected relies on the latter: that text lacks the field it looks for, so a failed
// request just leads to another try.
std::string rpc(std::uint16_t port, const std::string& body) {
  auto res = base::http_post(port, "/mcp", "application/json", body, 10s);
  return res ? res->body : "transport error: " + res.error().message;
}

/// Waits until the hub lists a connected organization.
bool eventually_connected(const HubProcess& hub) {
  // Polls through the MCP port as an agent would, about every 20 ms. The deadline is looked at
  // between requests, so a request already under way is still allowed to finish.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto body = rpc(hub.mcp_port(),
                          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_connected_organizations"}})");
    // "fullUrl" is a field of a listed organization; an answer without it means that no tab is
    // registered yet.
    if (body.find("fullUrl") != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

/// Holds a loopback port busy while it lives.
struct BusyPort {
  // Must stay above the acceptor: members are built in order and destroyed in reverse, and the
  // acceptor needs a living io_context at both ends.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port. This constructor opens, binds and listens at once,
  // so another process that binds the same port gets "address already in use".
  boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}};
  // Asks the socket for the number the system chose, since the endpoint given above says 0.
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

TEST(HubStartupTest, ServesAndPrintsItsStartUpText) {
  HubProcess hub({"--no-repl"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  // The expected text below is built from this number, so a zero must stop the test here.
  ASSERT_NE(hub.mcp_port(), 0);
  const std::string out = hub.out();
  const std::string info = "\n  MCP server  http://127.0.0.1:" + std::to_string(hub.mcp_port()) +
                           "\n  Internal WebSocket  ws://127.0.0.1:" + std::to_string(hub.ws_port()) + "/ws\n\n";
  // starts_with here and ends_with below pin both ends of the output: nothing may be printed
  // before the addresses or after the running lines.
  EXPECT_TRUE(out.starts_with(info)) << out;
  EXPECT_NE(out.find("\n  v0.4.0-dev\n\n" + k_running), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(k_running));
  // \x1b is the ESC character that opens terminal colour and cursor sequences. The hub's output is
  // captured here, so none may appear.
  EXPECT_EQ(out.find("\x1b"), std::string::npos) << "no escape sequences when not on a terminal";

  // A whole request: agent -> hub -> tab -> hub -> agent.
  FakeTab tab(hub.ws_port(), "https://acme.nuvrel.com/", "acme.nuvrel.com");
  tab.on_tool("search", TabReply::text("found 3"));
  // Creating the tab does not mean the hub can route to it yet. Without this wait the search could
  // arrive first and be answered with an error about missing organizations.
  ASSERT_TRUE(eventually_connected(hub));
  // The id is a string this time and must come back as one, quotes included.
  EXPECT_EQ(rpc(hub.mcp_port(), R"({"jsonrpc":"2.0","id":"q","method":"tools/call","params":{"name":"search","arguments":{"query":"x"}}})"),
            R"({"jsonrpc":"2.0","id":"q","result":{"content":[{"type":"text","text":"found 3"}]}})" "\n");

  // The log is written by a thread of its own: wait for the line.
  EXPECT_TRUE(hub.wait_for_err(" Organization connected: https://acme.nuvrel.com/ (id: org-1)\n")) << hub.err();
  const std::string err = hub.err();
  // The multiline flag lets ^ and $ match at each line's ends; without it they would match just at
  // the ends of the whole log. The pattern allows a date, a time and the message, with nothing
  // else on the line.
  const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Waiting for browser clients to connect\.\.\.$)",
                        std::regex::multiline);
  EXPECT_TRUE(std::regex_search(err, line)) << err;
}

TEST(HubStartupTest, QuietKeepsOnlyTheRunningLines) {
  // Quiet prints no ports, so the hub gets two that the test holds for it.
  ReservedPort mcp_port;
  ReservedPort ws_port;
  // The number is kept for the request at the end, because the quiet hub's output does not tell
  // it.
  const std::uint16_t mcp = mcp_port.port();
  HubProcess hub({"--port", std::to_string(mcp), "--ws-port", std::to_string(ws_port.port()), "--no-repl", "--quiet"},
                 false);
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  // --quiet shortens standard output alone; the log still goes to standard error.
  EXPECT_TRUE(hub.wait_for_err("Waiting for browser clients to connect...")) << hub.err();
  // Compared whole, so an address block or a version line would fail here.
  EXPECT_EQ(hub.out(), k_running);
  EXPECT_EQ(rpc(mcp, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
}

TEST(HubStartupTest, FatalStartUpErrors) {
  // Listens until the test ends, so each case that names its port finds it taken.
  BusyPort busy;
  const std::string taken = std::to_string(busy.port());
  ReservedPort held;  // the MCP port of the second case, which must be let go again
  TempDir crowded;     // not empty, and no mirror yet
  // One foreign file is enough to make the directory count as not empty.
  ASSERT_TRUE(base::files::write_file_atomic(crowded / "notes.txt", "mine"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // The first case fails at the MCP listener. The second gets past it on the held port and fails
  // at the WebSocket listener. The mirror cases name the busy port on purpose: if the hub bound
  // before it checked the mirror, their message would be the one about the port.
  const Case cases[] = {
      {"MCP port in use", {"--port", taken, "--ws-port", "0"},
       "MCP server error: listen tcp 127.0.0.1:" + taken + ": bind: address already in use\n"},
      {"WebSocket port in use", {"--port", std::to_string(held.port()), "--ws-port", taken},
       "WebSocket server error: listen tcp 127.0.0.1:" + taken + ": bind: address already in use\n"},
      // Mirror errors come before any port is bound: the busy port is not
      // what fails.
      {"mirror into a directory that is not one", {"--port", taken, "--markdown-mirror", crowded.path()},
       "Failed to initialize sync directory: directory " + path_as_binary_names(crowded.path()) +
           " is not empty and does not contain a .nuvrel/ folder. Use --force-directory to override\n"},
      {"mirror interval of zero",
       {"--port", taken, "--markdown-mirror", crowded / "new", "--markdown-mirror-interval", "0"},
       "Invalid --markdown-mirror-interval 0: the interval must be a positive number of seconds\n"},
      {"bad allowed origin", {"--port", "0", "--ws-port", "0", "--allowed-origin", "nuvrel.com"},
       "invalid allowed origin \"nuvrel.com\": want scheme://host or scheme://host:port\n"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // Added to a copy, since the cases are const.
    args.push_back("--no-repl");
    HubProcess hub(args, false);
    // The same exit status for every case, whichever step failed.
    EXPECT_EQ(hub.wait_exit(), 1) << c.name;
    const std::string err = hub.err();
    // Only the end is compared, so that whatever the log puts in front of a message, such as the
    // time, does not matter.
    EXPECT_TRUE(err.ends_with(c.message)) << c.name << ": " << err;
    // Each message ends in a line feed, so a count of one means that the error is the only line:
    // no earlier progress and no second report of the same failure.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    // Neither addresses nor running lines may be printed by a hub that did not start.
    EXPECT_EQ(hub.out(), "") << c.name;
  }
  EXPECT_TRUE(held.listen_succeeds()) << "the hub kept its MCP listener after the WebSocket port failed";
}

TEST(HubStartupTest, AllowedOriginReplacesTheDefaults) {
  HubProcess hub({"--no-repl", "--allowed-origin", "https://intranet.example"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  // Both tabs use the same options except for the origin, so a different outcome can come from
  // nothing else.
  FakeTab::Options ok;
  ok.full_url = "https://acme.nuvrel.com/";
  ok.origin = "https://intranet.example";
  // The constructor connects, and it throws when the hub turns the connection away. The temporary
  // tab is gone at the end of the statement.
  EXPECT_NO_THROW(FakeTab(hub.ws_port(), ok));
  FakeTab::Options refused = ok;
  // An origin on the product's own domain, refused here because the option replaces the built-in
  // list and does not add to it.
  refused.origin = "https://app.nuvrel.com";
  EXPECT_THROW(FakeTab(hub.ws_port(), refused), std::runtime_error);
}

}  // namespace
}  // namespace nuvrel::test
