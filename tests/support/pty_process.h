#pragma once

#include "support/child_env.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::test {

/// A program on a pseudo-terminal of its own, driven the way a user at a
/// terminal would: type keys, then wait until the screen shows something.
///
///   PtyProcess shell("/bin/bash", {"--norc", "--noprofile", "-i"}, home);
///   ASSERT_TRUE(shell.wait_for("nuvrel> "));
///   shell.type("workspace list\r");
///   ASSERT_TRUE(shell.wait_for("Workspaces"));
///
/// wait_for() reads the output as it comes and returns as soon as the text
/// appears after the previous match (the deadline is only a guard against a
/// test that would otherwise hang). The output it searches has the terminal's
/// control sequences and carriage returns taken out; raw() keeps them.
class PtyProcess {
 public:
  /// Starts `program` with HOME and XDG_CONFIG_HOME in `home`, TERM=xterm
  /// and COLORTERM=truecolor on an 80x24 terminal; `env` adds or replaces.
  PtyProcess(const std::string& program, const std::vector<std::string>& args, const std::string& home,
             const EnvVars& env = {});
  /// Kills the child if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  /// Sends keys as typed ("\r" is Enter, "\x03" Ctrl-C, "\x04" Ctrl-D).
  void type(std::string_view keys);

  /// Gives the terminal a new size, as a user dragging the window does: the
  /// program is sent SIGWINCH; the screen keeps its lines as they are (no
  /// reflow) and wraps what comes at the new width.
  void resize(unsigned short rows, unsigned short columns);

  /// Waits until the plain output after the last match holds `text`; on
  /// success the next search starts after it.
  bool wait_for(std::string_view text, std::chrono::milliseconds deadline = std::chrono::seconds(30));
  /// Like wait_for on the raw output (control sequences kept).
  bool wait_for_raw(std::string_view text, std::chrono::milliseconds deadline = std::chrono::seconds(30));

  /// Waits until the screen, as a terminal would show it now, holds `text`
  /// on one of its lines (for output that redraws a line in place).
  bool wait_for_screen(std::string_view text, std::chrono::milliseconds deadline = std::chrono::seconds(30));
  /// The screen's lines, trailing blanks removed, joined by line feeds.
  std::string screen() const;

  /// Waits for the child's end; its exit status (128 + signal), or nothing.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(30));

  /// Everything shown so far, plain and raw.
  std::string plain() const;
  const std::string& raw() const { return m_raw; }
  pid_t pid() const { return m_pid; }

 private:
  /// Reads what the terminal has, waiting at most `timeout`; false at end.
  bool pump(std::chrono::milliseconds timeout);
  bool wait_in(bool raw, std::string_view text, std::chrono::milliseconds deadline);
  /// Adds output read from the terminal.
  void take(std::string_view bytes);

  /// A minimal terminal: the cursor moves, erasures and line edits that a
  /// line editor sends, wide characters in two cells, and automatic
  /// wrapping at the right margin (delayed to the next character, as xterm
  /// does); everything else is dropped.
  /// Lines are kept, not scrolled away.
  struct Screen {
    std::vector<std::vector<std::string>> lines{1};
    std::size_t row = 0;
    std::size_t col = 0;
    std::size_t width = 80;
    std::string pending;  // an escape sequence or character not yet whole
    void feed(std::string_view bytes);
    void apply_csi(std::string_view params, char final);
    void put(std::string cell);
    std::vector<std::string>& line();
  };

  pid_t m_pid = -1;
  int m_master = -1;
  Screen m_screen;
  std::string m_raw;
  /// m_raw without control sequences, but for an unfinished one at its end.
  std::string m_plain;
  std::string m_unstripped;
  std::size_t m_plain_mark = 0;
  std::size_t m_raw_mark = 0;
  std::optional<int> m_status;
};

/// `raw` without control sequences (CSI, OSC, other escapes), carriage
/// returns, bells and readline's invisible-text markers.
std::string strip_terminal_codes(std::string_view raw);

}  // namespace nuvrel::test
