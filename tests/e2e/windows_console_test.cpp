// The console set-up of the Windows executable, under Wine: nuvrelcli.exe
// started the ways a Windows desktop starts it, by a host program
// (tests/support/windows/console_host.cpp) that Wine runs on a pseudo-
// terminal, so that whatever reaches the console shows on that terminal.
// These run when the binary under test is nuvrelcli.exe behind Wine
// (scripts/test-windows); elsewhere they are skipped.
#include "base/files.h"
#include "base/http_client.h"
#include "support/pty_process.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <regex>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;

/// The Windows executable under test, the program that runs it, and the
/// console host built beside it.
struct WindowsBinary {
  std::string runner;
  std::string exe;
  std::string host;
};

std::optional<WindowsBinary> windows_binary() {
  const auto command = binary_command();
  if (command.size() != 2 || !command[1].ends_with(".exe")) return std::nullopt;
  const auto host = std::filesystem::path(command[1]).parent_path() / "console_host.exe";
  if (!std::filesystem::exists(host)) return std::nullopt;
  return WindowsBinary{command[0], command[1], host.string()};
}

#define REQUIRE_WINDOWS_BINARY(name)                                                 \
  const auto name = windows_binary();                                                \
  if (!name) GTEST_SKIP() << "needs nuvrelcli.exe behind Wine (scripts/test-windows)"

/// The host started by Wine on a terminal of its own: `host_args` for the
/// host, then nuvrelcli.exe with `args`.
PtyProcess hosted(const WindowsBinary& w, const std::string& host, const std::vector<std::string>& host_args,
                  const std::vector<std::string>& args, const std::string& home, const EnvVars& env = {}) {
  std::vector<std::string> all{host};
  all.insert(all.end(), host_args.begin(), host_args.end());
  all.push_back("--");
  all.push_back(path_as_binary_names(w.exe));
  all.insert(all.end(), args.begin(), args.end());
  return PtyProcess(w.runner, all, home, env);
}

/// `text` without line breaks and spaces.
std::string squeezed(std::string text) {
  std::erase(text, '\n');
  std::erase(text, ' ');
  return text;
}

/// Waits until the output, squeezed, holds `text` squeezed.
bool wait_squeezed(PtyProcess& p, const std::string& text) {
  const std::string wanted = squeezed(text);
  while (squeezed(p.plain()).find(wanted) == std::string::npos) {
    // More output, or none coming.
    if (!p.wait_for_raw("\n", 60s)) return false;
  }
  return true;
}

/// The end of a long output, for a failure's message.
std::string tail(const std::string& text) { return text.substr(text.size() > 1500 ? text.size() - 1500 : 0); }

std::string version_line() { return run_binary({"version"}).out; }

// Each way a program can start nuvrelcli.exe: the streams that lead nowhere
// reach the console, the parent's when it has one; redirected ones stay
// where they lead.
TEST(WindowsConsole, StreamsReachTheConsoleOrStayWhereTheyLead) {
  REQUIRE_WINDOWS_BINARY(w);
  const std::string version = version_line();
  ASSERT_TRUE(version.starts_with("Nuvrel CLI v")) << version;
  const std::string unknown = "Error: unknown command \"foo\" for \"nuvrel\"";
  TempDir dir;
  const std::string out_file = dir / "out.txt";
  const struct {
    const char* name;
    std::vector<std::string> host_args;
    std::vector<std::string> args;
    int exit_code;
    std::string on_console;  // empty: nothing of the program's
    std::optional<std::string> in_file;
  } cases[] = {
      {"the console it was started on", {}, {"version"}, 0, version, std::nullopt},
      {"no console: the parent's", {"--detach"}, {"version"}, 0, version, std::nullopt},
      {"no console, output to a file",
       {"--detach", "--stdout", path_as_binary_names(out_file)}, {"version"}, 0, "", version},
      {"no console, output to a file, errors on the console",
       {"--detach", "--stdout", path_as_binary_names(out_file)}, {"foo"}, 1, unknown, ""},
      // Its own console then, which Wine without a display does not show:
      // the command still runs to its end.
      {"no console anywhere", {"--detach", "--no-console"}, {"version"}, 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out_file);
    TempDir home;
    auto host = hosted(*w, w->host, c.host_args, c.args, home.path());
    EXPECT_EQ(host.wait_exit(60s), c.exit_code);
    const std::string screen = host.screen();
    if (c.on_console.empty()) {
      EXPECT_EQ(screen.find("Nuvrel"), std::string::npos) << tail(screen);
      EXPECT_EQ(screen.find("Error"), std::string::npos) << tail(screen);
    } else {
      EXPECT_NE(screen.find(c.on_console.substr(0, c.on_console.find('\n'))), std::string::npos) << tail(screen);
    }
    if (c.in_file) {
      const auto written = base::files::read_file(out_file);
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_EQ(*written, *c.in_file);
    }
  }
}

// Started by the desktop shell (a double-click in Explorer), the program
// explains itself on the console it gets and starts nothing; any other parent
// is a command line.
TEST(WindowsConsole, StartedFromTheDesktopShellExplainsAndStartsNothing) {
  REQUIRE_WINDOWS_BINARY(w);
  const struct {
    const char* parent;
    bool desktop_shell;
  } cases[] = {
      {"explorer.exe", true},
      {"Explorer.EXE", true},
      {"cmd.exe", false},
      {"explorer2.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    TempDir dir;
    const std::string parent = dir / c.parent;
    std::filesystem::copy_file(w->host, parent);
    TempDir home;
    // The hub's arguments: the hub must not start when the notice is given.
    auto host = hosted(*w, parent, {"--end-on-key"}, {"--port", "0", "--ws-port", "0", "--no-repl"}, home.path());
    if (c.desktop_shell) {
      // The notice, then a wait for the reader; the test does not sit it out.
      ASSERT_TRUE(host.wait_for_screen("You need to open cmd.exe and run it from there.", 60s)) << tail(host.screen());
      host.type("x");
      EXPECT_EQ(host.wait_exit(60s), 200) << "still waiting when the key was pressed";
      const std::string screen = host.screen();
      EXPECT_NE(screen.find("This is a command line tool.\n\nYou need to open cmd.exe"), std::string::npos) << tail(screen);
      EXPECT_EQ(screen.find("MCP server"), std::string::npos) << tail(screen);
    } else {
      ASSERT_TRUE(host.wait_for_screen("MCP server is running.", 60s)) << tail(host.screen());
      host.type("x");
      EXPECT_EQ(host.wait_exit(60s), 200);
      EXPECT_EQ(host.screen().find("This is a command line tool."), std::string::npos) << tail(host.screen());
    }
  }
}

// Started without a console, the program reads the console it attached as
// its standard input: a password typed there encrypts an export.
TEST(WindowsConsole, DetachedProgramReadsTheConsoleItAttached) {
  REQUIRE_WINDOWS_BINARY(w);
  TempDir dir;
  TempDir home;
  const testing::ZipEntries plain = {{"meta.json", R"({"version":"1"})"}, {"operations.json", "[]"}};
  testing::write_zip(dir / "plain.zip", plain);
  auto host = hosted(*w, w->host, {"--detach"},
                     {"export", "encrypt", "--in", dir / "plain.zip", "--out", dir / "enc.zip"}, home.path());
  ASSERT_TRUE(host.wait_for_screen("Enter new password for", 60s)) << tail(host.screen());
  host.type("typed secret\r");
  ASSERT_TRUE(host.wait_for_screen("Confirm password:", 60s)) << tail(host.screen());
  host.type("typed secret\r");
  EXPECT_EQ(host.wait_exit(60s), 0) << tail(host.screen());

  const auto dec = run_binary(
      {"export", "decrypt", "--in", dir / "enc.zip", "--out", dir / "dec.zip", "--password", "typed secret"});
  ASSERT_EQ(dec.exit_code, 0) << dec.err;
  // meta.json comes back completed; the operations come back as they were.
  EXPECT_EQ(testing::read_zip(dir / "dec.zip").back(), plain.back());
}

// Characters beyond ASCII reach the console whole, from standard output and
// from the log on standard error (a console that gets a character's bytes
// one by one draws each as a replacement character).
TEST(WindowsConsole, TextBeyondAsciiIsDrawnWhole) {
  REQUIRE_WINDOWS_BINARY(w);
  TempDir home;
  auto cleared = hosted(*w, w->host, {}, {"context", "clear"}, home.path());
  EXPECT_EQ(cleared.wait_exit(60s), 0);
  EXPECT_NE(cleared.screen().find("\u2713 Context cleared"), std::string::npos) << tail(cleared.screen());

  // A fatal error's log line names the file: "Failed: ..." after what the
  // command printed, as on a terminal.
  TempDir dir;
  auto failed = hosted(*w, w->host, {},
                       {"export", "decrypt", "--in", dir / "S\u00fc\u00df.zip", "--out", dir / "out.zip", "--password",
                        "long enough"},
                       home.path());
  EXPECT_EQ(failed.wait_exit(60s), 1);
  const std::string screen = failed.screen();
  const auto named = screen.find("S\u00fc\u00df.zip");
  EXPECT_NE(named, std::string::npos) << tail(screen);
  EXPECT_EQ(screen.find("\ufffd"), std::string::npos) << tail(screen);
  EXPECT_LT(screen.find("empty data encrypted"), screen.find("Failed")) << tail(screen);
}

// Output redirected away from the console carries no escape sequences, even
// when the console and the environment could show colours.
TEST(WindowsConsole, RedirectedOutputIsPlainText) {
  REQUIRE_WINDOWS_BINARY(w);
  TempDir dir;
  TempDir home;
  const std::string out_file = dir / "help.txt";
  auto host = hosted(*w, w->host, {"--stdout", path_as_binary_names(out_file)}, {"--help"}, home.path(),
                     {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}});
  ASSERT_EQ(host.wait_exit(60s), 0);
  const auto help = base::files::read_file(out_file);
  ASSERT_TRUE(help) << help.error().message;
  EXPECT_NE(help->find("Usage:"), std::string::npos) << *help;
  EXPECT_EQ(help->find('\x1b'), std::string::npos) << *help;
}

// The hub on a Windows console: the shell has no line editor there yet, so it
// says why, and the hub serves on until Ctrl-C ends it.
TEST(WindowsConsole, HubServesWithoutTheShellUntilCtrlC) {
  REQUIRE_WINDOWS_BINARY(w);
  TempDir home;
  PtyProcess hub(w->runner, {w->exe, "--port", "0", "--ws-port", "0"}, home.path());
  // Wine's console wraps the log lines at 80 columns and draws a space as a
  // cursor move: the lines are compared with the wraps and spaces taken out.
  ASSERT_TRUE(wait_squeezed(hub, " Failed to initialize REPL: cannot load the line editor library: not available on "
                                 "Windows\n"))
      << tail(hub.plain());
  ASSERT_TRUE(wait_squeezed(hub, " Falling back to non-interactive mode. Waiting for connections...\n"))
      << tail(hub.plain());
  const std::string output = squeezed(hub.plain());
  std::smatch port;
  ASSERT_TRUE(std::regex_search(output, port, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) << tail(output);
  const auto pong = base::http_post(static_cast<std::uint16_t>(std::stoi(port[1])), "/mcp", "application/json",
                                    R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 20s);
  ASSERT_TRUE(pong) << pong.error().message;
  EXPECT_EQ(pong->body, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");

  hub.type("\x03");
  const auto status = hub.wait_exit(60s);
  // Its status is the system's for a console program ended by Ctrl-C (Wine
  // reports 0 for any of them).
  EXPECT_TRUE(status) << "Ctrl-C did not end the hub: " << tail(hub.screen());
}

}  // namespace
}  // namespace nuvrel::test
