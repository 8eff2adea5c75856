#pragma once

#include "support/fake_tab.h"
#include "support/temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::test {

/// The built nuvrelcli running as a hub in a child process, for black-box
/// tests:
///
///   HubProcess hub({"--no-repl"});               // --port 0 --ws-port 0 added
///   ASSERT_TRUE(hub.wait_serving());
///   auto tab = hub.connect_tab("https://acme.nuvrel.com/");
///   base::http_post(hub.mcp_port(), "/mcp", ...);
///
/// Standard output and error go to files (read with out() and err()); the
/// child has its own HOME and XDG_CONFIG_HOME. The destructor ends the
/// child as Ctrl-C at its console does (interrupt()), then with SIGKILL, if
/// it still runs.
class HubProcess {
 public:
  /// Starts `nuvrelcli` with `args`. Unless `ephemeral_ports` is false,
  /// "--port 0 --ws-port 0" go first, so the hub picks free ports and shows
  /// them in its start-up text (read back by wait_serving()).
  /// A `stderr_fd` of 0 or more becomes the child's standard error instead
  /// of the file (err() and wait_for_err() then see nothing).
  explicit HubProcess(std::vector<std::string> args, bool ephemeral_ports = true, int stderr_fd = -1);
  ~HubProcess();
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  /// Waits until the hub prints "MCP server is running." and, when its info
  /// block shows them, takes the ports from it. False when the child exits
  /// first or the time runs out.
  bool wait_serving(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Waits until standard error holds `text` (log lines come a moment after
  /// the start-up text on standard output). False when the child exits first
  /// or the time runs out.
  bool wait_for_err(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Waits for the child to end; its exit status (128 + signal when killed),
  /// or nothing on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Presses Ctrl-C at the hub's console, the one way users stop it on
  /// every system: SIGINT here; Wine hands it to a Windows program as the
  /// console's CTRL_C_EVENT, through the console control handlers, as
  /// Windows does. (SIGTERM would kill Wine's process outright, as
  /// TerminateProcess does, and tell nothing of the program.)
  void interrupt();

  /// Connects a fake tab and waits until the hub logs it as connected
  /// ("Organization connected: <url>" once more than before), as
  /// HubFixture::connect_tab does for a hub in this process; throws when the
  /// log line does not come.
  std::unique_ptr<FakeTab> connect_tab(FakeTab::Options options);
  /// With the organization id "org-" + `hostname`, as HubFixture gives it.
  std::unique_ptr<FakeTab> connect_tab(const std::string& full_url, const std::string& hostname = "",
                                       boost::json::array tools = {});

  std::uint16_t mcp_port() const { return m_mcp_port; }
  std::uint16_t ws_port() const { return m_ws_port; }
  std::string out() const;
  std::string err() const;
  pid_t pid() const { return m_pid; }

 private:
  TempDir m_dir;
  pid_t m_pid = -1;
  std::optional<int> m_status;
  std::uint16_t m_mcp_port = 0;
  std::uint16_t m_ws_port = 0;
};


}  // namespace nuvrel::test
