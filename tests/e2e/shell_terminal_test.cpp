// The interactive shell meeting what real terminals do: a new window size,
// Ctrl-Z and fg, pastes, wide text, names made to break the screen, and
// commands that loop until Ctrl-C.
#include "base/files.h"
#include "support/fake_tab.h"
#include "support/pty_process.h"
#include "support/run_binary.h"
#include "support/shell_session.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;

/// The screen's rows that start with `text`.
std::size_t rows_starting_with(const std::string& screen, const std::string& text) {
  std::istringstream rows(screen);
  std::size_t n = 0;
  for (std::string row; std::getline(rows, row);) n += row.starts_with(text) ? 1 : 0;
  return n;
}

void write_context(const std::string& home, const std::string& json) {
  ASSERT_TRUE(base::files::make_dirs(home + "/.config/nuvrel"));
  ASSERT_TRUE(base::files::write_file_atomic(home + "/.config/nuvrel/context.json", json));
}

/// Waits until the tab has been asked for `tool`.
bool wait_for_tool(const FakeTab& tab, const std::string& tool) {
  for (std::size_t seen = 1;; ++seen) {
    if (!tab.wait_for_requests(seen, 20s)) return false;
    if (tab.requests()[seen - 1].tool() == tool) return true;
  }
}

// The window changes size while a command runs, when the line editor is not
// reading: the next prompt's line is still measured at the new width.
TEST(ShellTerminalTest, LogLinesAboveThePromptFollowANewWindowSize) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  auto tab = s.connect_tab();
  tab->on_tool("get_workspace_info", TabReply::never());
  ASSERT_TRUE(t.wait_for("Organization connected: https://acme.nuvrel.com/")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("workspace show WSMAIN000000000000001\r");
  ASSERT_TRUE(wait_for_tool(*tab, "get_workspace_info")) << t.plain();
  t.resize(24, 40);
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("interrupted")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();

  // Two rows at 40 columns. Each log line printed above the prompt clears
  // the whole line as the terminal shows it, leaving no part behind.
  const std::string typed = "search " + std::string(53, 'x');
  t.type(typed);
  ASSERT_TRUE(t.wait_for(typed)) << t.plain();
  for (const char* url : {"https://beta.nuvrel.com/", "https://gamma.nuvrel.com/"}) {
    auto other = s.connect_tab(url);
    ASSERT_TRUE(t.wait_for(std::string("Organization connected: ") + url)) << t.plain();
    ASSERT_TRUE(t.wait_for("xxxxxxxxxx")) << t.plain();
  }
  EXPECT_EQ(rows_starting_with(t.screen(), "nuvrel> search"), 1u) << t.screen();
  t.type(" y");
  ASSERT_TRUE(t.wait_for_screen(std::string(20, 'x') + " y")) << t.screen();
  t.type("\x15" "exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

// Under a job control shell, as users run it.
TEST(ShellTerminalTest, CtrlZAndFgGiveBackTheLineAndTheEditor) {
  TempDir home;
  PtyProcess t("/bin/bash", {"--norc", "--noprofile", "-i"}, home.path(), {{"PS1", "$ "}});
  ASSERT_TRUE(t.wait_for("$ ")) << t.plain();
  std::string command;
  for (const auto& word : binary_command({"--port", "0", "--ws-port", "0"})) command += word + " ";
  t.type(command + "\r");
  ASSERT_TRUE(t.wait_for("Interactive mode.")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
  t.type("page li");
  ASSERT_TRUE(t.wait_for("page li")) << t.plain();
  t.type("\x1a");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.plain();
  ASSERT_TRUE(t.wait_for("$ ")) << t.plain();
  t.type("fg\r");
  ASSERT_TRUE(t.wait_for("nuvrel> page li")) << "drawn again with the typed text\n" << t.plain();
  // The editor has the terminal again: Left moves the cursor, it does not
  // echo as ^[[D.
  t.type("\x1b[Dx");
  ASSERT_TRUE(t.wait_for_screen("nuvrel> page lxi")) << t.screen();
  // Ctrl-Z during a history search ends the search and stops as well.
  t.type("\x12");
  ASSERT_TRUE(t.wait_for("reverse-i-search")) << t.plain();
  t.type("\x1a");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.plain();
  ASSERT_TRUE(t.wait_for("$ ")) << t.plain();
  t.type("fg\r");
  ASSERT_TRUE(t.wait_for("nuvrel> page lxi")) << t.plain();
  t.type("\x05\x15" "exit\r");
  ASSERT_TRUE(t.wait_for("  Bye!\n")) << t.plain();
  ASSERT_TRUE(t.wait_for("$ ")) << t.plain();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

// Started as a terminal's own program, nobody could continue it: Ctrl-Z
// then leaves the line as it is, still being edited.
TEST(ShellTerminalTest, CtrlZWithoutJobControlKeepsEditing) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("page li");
  ASSERT_TRUE(t.wait_for("page li"));
  t.type("\x1a");
  ASSERT_TRUE(t.wait_for("page li")) << "drawn again in place\n" << t.plain();
  t.type("\x1b[Dx");
  ASSERT_TRUE(t.wait_for_screen("nuvrel> page lxi")) << t.screen();
  EXPECT_EQ(rows_starting_with(t.screen(), "nuvrel> page l"), 1u) << t.screen();
  t.type("\x05\x15" "exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTerminalTest, StdioIsRefusedAndTheLogStaysWithTheEditor) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  for (const char* line : {"stdio\r", "-v stdio\r"}) {
    ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
    t.type(line);
    ASSERT_TRUE(t.wait_for("  stdio runs as a separate process that an MCP client starts, not in the shell\n"))
        << line << "\n" << t.plain();
  }
  // Nor does a command's --verbose outlast it: the hub's own tool calls
  // are logged only while it runs.
  TempDir mirror;
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("mdmirror -v " + mirror.path() + "\r");
  ASSERT_TRUE(t.wait_for("[TOOL CALL] list_workspaces")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
  const std::size_t after_mirror = t.plain().size();
  t.type("workspace list\r");
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
  t.type("page li");
  ASSERT_TRUE(t.wait_for("page li"));
  auto tab = s.connect_tab();
  ASSERT_TRUE(t.wait_for("Organization connected: https://acme.nuvrel.com/ (id: org-1)\nnuvrel> page li")) << t.plain();
  EXPECT_EQ(t.plain().find("[TOOL CALL]", after_mirror), std::string::npos) << t.plain();
  t.type("\x15" "exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTerminalTest, CtrlCEndsAContinuousMirror) {
  ShellSession s;
  auto& t = s.pty();
  TempDir mirror;
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  // No tab: every cycle fails and the loop goes on, as it would for ever.
  t.type("mdmirror " + mirror.path() + " --markdown-mirror-interval 1\r");
  ASSERT_TRUE(t.wait_for("Press Ctrl+C to stop.\n")) << t.plain();
  ASSERT_TRUE(t.wait_for("[mdmirror] Failed to discover workspaces: ")) << t.plain();
  ASSERT_TRUE(t.wait_for("[mdmirror] Failed to discover workspaces: ")) << "a second cycle\n" << t.plain();
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
  t.type("context\r");
  ASSERT_TRUE(t.wait_for("  Context\n")) << t.plain();
  EXPECT_EQ(t.plain().find("interrupted"), std::string::npos) << t.plain();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

// A one-shot mirror waiting for a workspace's export: Ctrl-C ends the run
// there, without failing every workspace after it or reporting a result.
TEST(ShellTerminalTest, CtrlCEndsAMirrorRunBetweenWorkspaces) {
  ShellSession s;
  auto& t = s.pty();
  TempDir mirror;
  ASSERT_TRUE(s.started()) << t.plain();
  auto tab = s.connect_tab();
  tab->on_tool("_internal_export_workspace_markdown", TabReply::never());
  ASSERT_TRUE(t.wait_for("Organization connected: https://acme.nuvrel.com/")) << t.plain();
  t.type("mdmirror " + mirror.path() + "\r");
  ASSERT_TRUE(wait_for_tool(*tab, "_internal_export_workspace_markdown")) << t.plain();
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
  t.type("context\r");
  ASSERT_TRUE(t.wait_for("  Context\n")) << t.plain();
  const std::string shown = t.plain();
  EXPECT_EQ(shown.find("Error syncing workspace"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Mirror complete."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Failed to discover workspaces"), std::string::npos) << shown;
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTerminalTest, APasteOfSeveralLinesRunsEachLine) {
  ShellSession s;
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  // Terminals send a pasted line break as Enter, inside the paste brackets.
  t.type("\x1b[200~context\r--json context\r\x1b[201~");
  ASSERT_TRUE(t.wait_for("--json context")) << t.plain();
  t.type("\r");
  ASSERT_TRUE(t.wait_for("  Context\n")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> --json context\n{}\n")) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(base::files::read_file(s.home() + "/.config/nuvrel/history").value_or("(none)"),
            "context\n--json context\nexit\n");
}

TEST(ShellTerminalTest, ReverseSearchDrawsWideCharactersWhole) {
  TempDir home;
  ASSERT_TRUE(base::files::make_dirs(home.path() + "/.config/nuvrel"));
  ASSERT_TRUE(base::files::write_file_atomic(home.path() + "/.config/nuvrel/history", "context 会議 メモ\nversion\n"));
  ShellSession s(false, home.path());
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("\x12");
  // One byte at a time, as a slow terminal might send them.
  for (const char c : std::string("会議 "))
    t.type(std::string(1, c));
  ASSERT_TRUE(t.wait_for_screen("(reverse-i-search)`会議 ': context 会議 メモ")) << t.screen();
  EXPECT_EQ(t.raw().find("`\xe4'"), std::string::npos) << "half a character drawn";
  t.type("\r");
  ASSERT_TRUE(t.wait_for("  Context\n")) << t.plain();
  EXPECT_NE(t.screen().find("\nnuvrel> context 会議 メモ\n"), std::string::npos) << t.screen();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTerminalTest, ControlCharactersInNamesNeverReachTheTerminal) {
  TempDir home;
  write_context(home.path(), R"({"workspace":"a\u001b[2Jb\nc\u009b"})");
  ShellSession s(false, home.path());
  auto& t = s.pty();
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for_raw("nuvrel:a\uFFFD[2Jb\uFFFDc\uFFFD\x1b[0m> ")) << t.raw();
  t.type("exit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ShellTerminalTest, EndOfInputHelpAndLogLinesReadAsOutsideTheShell) {
  ShellSession s;
  auto& t = s.pty();
  TempDir mirror;
  ASSERT_TRUE(s.started()) << t.plain();
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  // The options' defaults, not the ports this hub happens to serve on.
  t.type("help status\r");
  EXPECT_TRUE(t.wait_for("MCP Server port (default 13100)\n")) << t.plain();

  // The log line that explains a failure comes before the failure's line.
  ASSERT_TRUE(t.wait_for("nuvrel> "));
  t.type("mdmirror " + mirror.path() + "\r");
  ASSERT_TRUE(t.wait_for("nuvrel> ")) << t.plain();
  const std::string shown = t.plain();
  const auto log_line = shown.rfind("[mdmirror] Failed to discover workspaces: ");
  const auto error_line = shown.rfind("\u2717 Failed to discover workspaces\n");
  ASSERT_NE(log_line, std::string::npos) << shown;
  ASSERT_NE(error_line, std::string::npos) << shown;
  EXPECT_LT(log_line, error_line) << shown;

  // Ctrl-D shows "exit" where "^C" would be: after the prompt.
  t.type("\x04");
  ASSERT_TRUE(t.wait_for("  Bye!\n")) << t.plain();
  EXPECT_NE(t.screen().find("\nnuvrel> exit\n\n  Bye!\n"), std::string::npos) << t.screen();
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
}  // namespace nuvrel::test
