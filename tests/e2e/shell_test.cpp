// The interactive shell in a real terminal: the hub started without
// --no-repl on a pseudo-terminal, typed at like a user would.
#include "app/program.h"
#include "base/files.h"
#include "support/child_process.h"
#include "support/fake_tab.h"
#include "support/pty_process.h"
#include "support/run_binary.h"
#include "support/shell_session.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>

#include <cstdlib>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;

// The raw bytes of a prompt, so a match proves the colour as well as the text. A whole prompt is
// colour, name and k_reset, because k_reset carries the closing "> " too. plain() has no colour
// codes, so waits that don't care about the colour look for "nuvrel> " there.
const std::string k_red = "\x1b[1;38;2;248;81;73m";
const std::string k_green = "\x1b[1;38;2;93;228;199m";
const std::string k_reset = "\x1b[0m> ";

/// Waits until the tab has been asked for `tool`.
bool wait_for_tool(const FakeTab& tab, const std::string& tool) {
  // seen is a count and the index is one less: request number seen must have arrived before
  // requests()[seen - 1] is read. The scan starts at the first request, so a call made before this
  // wait counts too. The 20 s apply to each further request, not to the whole wait.
  for (std::size_t seen = 1;; ++seen) {
    if (!tab.wait_for_requests(seen, 20s)) return false;
    if (tab.requests()[seen - 1].tool() == tool) return true;
  }
}

// Not a test of its own: the program with short shell timings, started on a
// terminal by ShellSession.
TEST(ShellChildProcess, Program) {
  // An ordinary run of the test binary has no such variable and skips here.
  const char* args = std::getenv(k_shell_child_args);
  if (!args) GTEST_SKIP() << "run by the shell tests on a terminal of their own";
  cli::Words words;
  // Splits at single spaces, with no quoting: "--port 0" gives two words, two spaces in a row give
  // an empty word between them, and a trailing space adds nothing. An argument that itself holds a
  // space can't be passed this way.
  for (std::string_view rest = args; !rest.empty();) {
    const auto space = rest.find(' ');
    words.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  app::ProgramSettings settings;
  settings.shell.prompt_refresh = 100ms;
  if (const char* readline = std::getenv(k_shell_child_readline)) settings.shell.readline_library = readline;
  // Ends the process with the program's own status, which the terminal's side reads. Returning
  // would let the test framework print its summary and choose the exit status instead.
  std::_Exit(app::run_program(words, settings));
}

TEST(ShellTest, PromptHelpAndBuiltIns) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for_raw(k_red + "nuvrel" + k_reset)) << "red while no tab is connected\n" << t.raw();

  t.type("help\r");
  ASSERT_TRUE(t.wait_for("  Interactive Commands\n\n  All CLI commands work here without the 'nuvrel' prefix.\n"));
  ASSERT_TRUE(t.wait_for("  exit          Quit (also: quit, Ctrl-D)\n"));
  ASSERT_TRUE(t.wait_for("  page (pages)                 ")) << t.plain();
  ASSERT_TRUE(t.wait_for("  workspace (workspaces, ws)   ")) << t.plain();
  // Searched in everything shown so far. The spaces on both sides match a row of the command list,
  // not a mention of mcp in running text.
  EXPECT_EQ(t.plain().find("  mcp  "), std::string::npos);

  // A flag after mcp, a global flag before it and a line holding one empty quoted word all get the
  // same answer as plain mcp, and the prompt comes back after each.
  for (const char* line : {"mcp\r", "mcp --port 1\r", "\"\"\r", "--json mcp\r"}) {
    t.type(line);
    EXPECT_TRUE(t.wait_for("  MCP server is already running\n")) << line << "\n" << t.plain();
    EXPECT_TRUE(t.wait_for("nuvrel> ")) << line;
  }
  t.type("help page\r");
  ASSERT_TRUE(t.wait_for("nuvrel page [command]")) << t.plain();
  // With an argument, quit is no longer the built-in and goes to the command parser, which doesn't
  // know it. Alone, it is matched without regard to case or surrounding spaces.
  t.type("quit now\r");
  ASSERT_TRUE(t.wait_for("Error: unknown command \"quit\" for \"nuvrel\"")) << t.plain();
  t.type("  QUIT  \r");
  ASSERT_TRUE(t.wait_for("  Bye!\n"));
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, RefresherTurnsGreenAndLogLinesKeepTheTypedText) {
  ShellSession s(true);
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for_raw(k_red + "nuvrel" + k_reset)) << t.raw();
  // Left without Enter, so that the redraws below have a half-typed line to preserve.
  t.type("page li");
  ASSERT_TRUE(t.wait_for("nuvrel> page li"));

  auto tab = s.connect_tab();
  // The tab's log line appears above the prompt, and what was typed is
  // still there below it; then the refresher turns the prompt green.
  ASSERT_TRUE(t.wait_for("Organization connected: https://acme.nuvrel.com/ (id: org-1)\nnuvrel> page li")) << t.plain();
  ASSERT_TRUE(t.wait_for_raw(k_green + "nuvrel" + k_reset + "page li")) << t.raw();
  // Drawn in place of the red one, not after it.
  EXPECT_NE(t.screen().find("\nnuvrel> page li\n"), std::string::npos) << t.screen();
  // Completing the word shows that the editor's buffer survived, not just its picture on the
  // screen: "page li" and "st" make "page list".
  t.type("st\r");
  ASSERT_TRUE(t.wait_for("nuvrel> page list")) << t.plain();
  t.type("exit\r");
  ASSERT_TRUE(t.wait_for("  Bye!\n"));
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, PromptFollowsTabsThatComeAndGoAtAnyTime) {
  // The real program, whose refresher would look only every 5 s: the colour
  // comes from the hub's own news of each tab, however late.
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for_raw(k_red + "nuvrel" + k_reset)) << t.raw();
  t.type("stat");
  // The second round shows that a prompt gone back to red can turn green again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto tab = s.connect_tab();
    ASSERT_TRUE(t.wait_for_raw(k_green + "nuvrel" + k_reset + "stat")) << t.raw();
    // Dropping the tab disconnects it. The log line is awaited first, then the red prompt drawn
    // again with the typed text.
    tab.reset();
    ASSERT_TRUE(t.wait_for("Organization disconnected: https://acme.nuvrel.com/")) << t.plain();
    ASSERT_TRUE(t.wait_for_raw(k_red + "nuvrel" + k_reset + "stat")) << t.raw();
  }
  // After four changes of colour the buffer still holds "stat", so "us" makes "status".
  t.type("us\r");
  ASSERT_TRUE(t.wait_for("nuvrel> status")) << t.plain();
  t.type("exit\r");
  ASSERT_TRUE(t.wait_for("  Bye!\n"));
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, PromptShowsNamesAndFollowsUse) {
  TempDir home;
  ASSERT_TRUE(base::files::make_dirs(home.path() + "/.config/nuvrel"));
  // Written before the shell starts, so that its first prompt already has a workspace to show.
  ASSERT_TRUE(base::files::write_file_atomic(home.path() + "/.config/nuvrel/context.json",
                                             R"({"workspace":"WSMAIN000000000000001"})"));
  ShellSession s(true, home.path());
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  // No tab yet: the look-up fails and the GUID stands in, cut to 17 bytes.
  ASSERT_TRUE(t.wait_for_raw(k_red + "nuvrel:WSMAIN00000000000..." + k_reset)) << t.raw();
  auto tab = s.connect_tab();
  // With a tab to ask, the look-up succeeds and the name replaces the GUID without any key being
  // pressed.
  ASSERT_TRUE(t.wait_for_raw(k_green + "nuvrel:Main" + k_reset)) << t.raw();

  t.type("use workspace \"Other Team Space Long\"\r");
  // The name has 21 bytes. The first 17 are "Other Team Space " with its last space, hence the gap
  // before the dots.
  ASSERT_TRUE(t.wait_for_raw(k_green + "nuvrel:Other Team Space ..." + k_reset)) << t.raw();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, Completion) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  // Both workspace and workspaces fit, so Tab can only fill in the part they share; asking again
  // lists the two.
  t.type("wor\t");
  ASSERT_TRUE(t.wait_for_screen("nuvrel> workspace")) << t.screen();
  t.type("\t\t");
  ASSERT_TRUE(t.wait_for("workspace   workspaces")) << "a group and its alias\n" << t.plain();
  // Ctrl-U empties the line, so each case starts afresh.
  t.type("\x15" "ws \t\t");
  ASSERT_TRUE(t.wait_for("list  show")) << "the subcommands after an alias\n" << t.plain();
  // A single match is completed with a space after it, and the alias stays as typed.
  t.type("\x15" "cols cr\t");
  ASSERT_TRUE(t.wait_for("cols create ")) << t.plain();
  // The literal is split because e is a hex digit: joined, "\x15e" would be read as one longer
  // escape.
  t.type("\x15" "ex\t\t");
  ASSERT_TRUE(t.wait_for("exit    export")) << "two first words start with ex\n" << t.plain();
  t.type("\x15" "exi\t\r");
  ASSERT_TRUE(t.wait_for("  Bye!\n")) << t.plain();
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, HistoryIsKeptPrivateAndSearchedWithoutCase) {
  TempDir home;
  const std::string file = home.path() + "/.config/nuvrel/history";
  {
    // The block ends the first shell before the file is checked and a second shell starts on the
    // same home.
    ShellSession s(false, home.path());
    auto& t = s.pty();
    ASSERT_TRUE(s.started()) << t.plain();
    for (const char* line : {"--json context\r", "export decrypt --in a.zip --out d --password hunter2\r", "help\r"}) {
      ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
      t.type(line);
    }
    ASSERT_TRUE(t.wait_for("Available Commands"));
    // Typed ahead of the prompt, Ctrl-D would meet the terminal in its
    // normal mode, which takes it as its own end of input.
    ASSERT_TRUE(t.wait_for("nuvrel> "));
    t.type("\x04");
    ASSERT_TRUE(t.wait_for("exit\n\n  Bye!\n")) << t.plain();
    EXPECT_EQ(t.wait_exit(), 0);
  }
  // The line with --password is left out of the history altogether, not stored with the value
  // masked. Leaving by Ctrl-D adds no entry, whereas a typed exit would.
  EXPECT_EQ(base::files::read_file(file).value_or("(none)"), "--json context\nhelp\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ShellSession s(false, home.path());
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  // Ctrl-R, then capitals that match the lower-case "context". The newest entry, help, doesn't
  // contain it, so the search goes one further back.
  t.type("\x12" "CONT");
  ASSERT_TRUE(t.wait_for_screen("(reverse-i-search)`CONT': --json context")) << t.screen();
  t.type("\r");
  ASSERT_TRUE(t.wait_for("{}")) << t.plain();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, JsonDoesNotCarryOver) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("--json context\r");
  ASSERT_TRUE(t.wait_for("{}\n")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("context\r");
  ASSERT_TRUE(t.wait_for("  Context\n\n  Workspace:  (not set)")) << t.plain();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, CtrlCAndFailuresEndOnlyTheCommand) {
  ShellSession s(true);
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("page li");
  ASSERT_TRUE(t.wait_for_screen("nuvrel> page li")) << t.screen();
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("^C\nnuvrel> ")) << t.plain();

  auto tab = s.connect_tab();
  // The tab never answers, so the command is sure to be still waiting when Ctrl-C comes.
  tab->on_tool("get_workspace_info", TabReply::never());
  ASSERT_TRUE(t.wait_for_raw(k_green + "nuvrel" + k_reset)) << t.raw();
  t.type("workspace show WSMAIN000000000000001\r");
  // Without this wait Ctrl-C could arrive before the command has begun its call, and the test
  // would not be about interrupting one.
  ASSERT_TRUE(wait_for_tool(*tab, "get_workspace_info")) << t.plain();
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("interrupted")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
  t.type("context\r");
  ASSERT_TRUE(t.wait_for("  Context\n")) << "the hub and the shell go on\n" << t.plain();

  // A script that fails passes its status to a process, never to the hub.
  tab->on_tool("bash", TabReply::text("boom\n\nExit code: 3"));
  t.type("run -w WSMAIN000000000000001 false\r");
  // The prompt follows the script's output directly: the "Exit code: 3" line is taken as the
  // status and not shown. The shell's own exit status below is still 0.
  ASSERT_TRUE(t.wait_for("boom\nnuvrel> ")) << t.plain();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTest, TerminalIsRestoredOnSigterm) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  ::kill(t.pid(), SIGTERM);
  // 128 plus the signal's number, 15 on Linux, gives 143.
  EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
  // The last bytes sent turn bracketed paste off and show the cursor, so the next program finds
  // the terminal as usual.
  EXPECT_TRUE(t.raw().ends_with("\x1b[?2004l\x1b[?25h")) << t.raw();
}

TEST(ShellTest, WithoutTheLineEditorTheHubServesOn) {
  ShellSession s(false, "", "libnuvrel-no-such-readline.so.8");
  auto& t = s.pty();
  // Asks for a serving hub, since no prompt is going to appear.
  ASSERT_TRUE(s.serving()) << t.plain();
  ASSERT_TRUE(t.wait_for("Failed to initialize REPL: cannot load the line editor library: "
                         "libnuvrel-no-such-readline.so.8: cannot open shared object file"))
      << t.plain();
  ASSERT_TRUE(t.wait_for("Falling back to non-interactive mode. Waiting for connections...\n")) << t.plain();
  auto tab = s.connect_tab();
  ASSERT_TRUE(t.wait_for("Organization connected: https://acme.nuvrel.com/")) << t.plain();
  EXPECT_EQ(t.plain().find("nuvrel> "), std::string::npos) << t.plain();
  // The signals are still the hub's defaults.
  ::kill(t.pid(), SIGTERM);
  EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
}

// Started as `mcp` too: the shell runs every command, not only that one's.
TEST(ShellTest, PipedScript) {
  for (const auto& start : {std::vector<std::string>{}, std::vector<std::string>{"mcp"}}) {
    SCOPED_TRACE(start.empty() ? "nuvrel" : "nuvrel mcp");
    TempDir home;
    std::vector<std::string> args = start;
    // Port 0 lets the system pick free ports, so this hub can't clash with another one.
    args.insert(args.end(), {"--port", "0", "--ws-port", "0"});
    // Both variables point into the temporary home, which has no saved context; that is why the
    // JSON form prints {}.
    ChildProcess hub(binary_command(args), {{"HOME", home.path()}, {"XDG_CONFIG_HOME", home.path() + "/.config"}});
    // Sent in one piece: a blank line, an indented command and a failing one must not stop the
    // script, while exit must stop it before the last line. The failure doesn't change the exit
    // status, which is 0.
    hub.write("context\n--json context\n\n  mcp\nquit now\nexit\nnever read\n");
    EXPECT_EQ(hub.wait(30s), 0) << hub.err();
    const std::string out = hub.out();
    EXPECT_NE(out.find("  Context\n"), std::string::npos) << out;
    EXPECT_NE(out.find("{}\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  MCP server is already running\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("  Bye!\n")) << out;
    // Errors go to standard error even from a script, apart from the results on standard output.
    EXPECT_NE(hub.err().find("Error: unknown command \"quit\" for \"nuvrel\""), std::string::npos) << hub.err();
  }
}

}  // namespace
}  // namespace nuvrel::test
