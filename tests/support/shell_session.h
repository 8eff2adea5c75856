#pragma once

#include "support/fake_tab.h"
#include "support/pty_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nuvrel::test {

/// The environment variables with which ShellSession starts the test binary
/// as the program (ShellChildProcess.Program in shell_test.cpp): the words
/// of the command line, and the line editor library to look for.
inline constexpr const char* k_shell_child_args = "NUVREL_SHELL_CHILD_ARGS";
inline constexpr const char* k_shell_child_readline = "NUVREL_SHELL_CHILD_READLINE";

/// A hub with its shell on a terminal of its own. With short timings or
/// another line editor library it is this test binary running the program,
/// so that the prompt refresher runs every 100 ms instead of every 5 s, or
/// the shell looks for that library.
class ShellSession {
 public:
  explicit ShellSession(bool short_timings = false, const std::string& home = "",
                        const std::string& readline_library = "");

  /// Waits for the start-up text and takes the ports from it.
  bool serving();
  /// Waits for the shell's greeting after the start-up text.
  bool started();

  PtyProcess& pty() { return m_pty; }
  const std::string& home() const { return m_home; }
  std::uint16_t ws_port() const { return m_ws_port; }

  /// A tab of the web app with two workspaces, connected to this hub.
  std::unique_ptr<FakeTab> connect_tab(const std::string& url = "https://acme.nuvrel.com/");

 private:
  TempDir m_dir;
  std::string m_home;
  PtyProcess m_pty;
  std::uint16_t m_mcp_port = 0;
  std::uint16_t m_ws_port = 0;
};

}  // namespace nuvrel::test
