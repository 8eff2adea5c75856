/*
 * Runs the hub on a pseudo-terminal and gives tests its ports and a fake browser tab. The
 * constructor picks the program and its environment and starts it, then serving() or started()
 * reads the ports from the terminal text. Tabs connect to the port found there, so one of those
 * two calls must succeed before connect_tab().
 */
#include "support/shell_session.h"

#include "support/run_binary.h"

#include <regex>

namespace nuvrel::test {

namespace {

bool in_child(bool short_timings, const std::string& readline_library) {
  return short_timings || !readline_library.empty();
}

/// This test binary as the program (settings only a test can give), or the
/// nuvrelcli under test.
std::vector<std::string> shell_command(bool short_timings, const std::string& readline_library) {
  // The child's command line belongs to the test framework, so its own words and the library name
  // travel in environment variables.
  if (in_child(short_timings, readline_library)) return {"/proc/self/exe", "--gtest_filter=ShellChildProcess.Program"};
  return binary_command({"--port", "0", "--ws-port", "0"});
}

}  // namespace

ShellSession::ShellSession(bool short_timings, const std::string& home, const std::string& readline_library)
    : m_home(home.empty() ? m_dir.path() : home),
      m_pty(shell_command(short_timings, readline_library).front(),
            [&] {
              auto words = shell_command(short_timings, readline_library);
              return std::vector<std::string>(words.begin() + 1, words.end());
            }(),
            m_home,
            in_child(short_timings, readline_library)
                ? EnvVars{{k_shell_child_args, "--port 0 --ws-port 0"}, {k_shell_child_readline, readline_library}}
                : EnvVars{}) {}

bool ShellSession::serving() {
  if (!m_pty.wait_for("/ws\n")) return false;
  std::smatch m;
  const std::string text = m_pty.plain();
  if (!std::regex_search(text, m, std::regex(R"(http://127\.0\.0\.1:(\d+)\n  Internal WebSocket  ws://127\.0\.0\.1:(\d+)/ws)")))
    return false;
  m_mcp_port = static_cast<std::uint16_t>(std::stoi(m[1]));
  m_ws_port = static_cast<std::uint16_t>(std::stoi(m[2]));
  return true;
}

bool ShellSession::started() {
  return serving() && m_pty.wait_for("Interactive mode. Type 'help' for commands, 'exit' to quit.");
}

std::unique_ptr<FakeTab> ShellSession::connect_tab(const std::string& url) {
  const std::string host = url.substr(8, url.find('/', 8) - 8);
  auto tab = std::make_unique<FakeTab>(m_ws_port, url, host);
  tab->on_tool("list_workspaces",
               TabReply::text(R"({"workspaces":[{"guid":"WSMAIN000000000000001","name":"Main"},)"
                              R"({"guid":"WSOTHER0000000000002","name":"Other Team Space Long"}]})"));
  return tab;
}

}  // namespace nuvrel::test
