/*
 * Runs the hub binary as a child process and observes it from outside, through its output files
 * and exit status. The constructor spawns it with its streams redirected into a temporary
 * directory; wait_serving() then polls standard output and fills in the ports, which connect_tab()
 * needs. The waiting functions poll every 10 ms and go through wait_exit(), which reaps the child
 * once and keeps the status in m_status. That stored status also tells interrupt() and the
 * destructor that the pid must no longer be signalled.
 */
#include "support/hub_process.h"

#include "support/child_env.h"
#include "support/run_binary.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nuvrel::test {

namespace {

// A file that does not exist reads as "", which is what err() returns when the child was given a
// stderr_fd.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

HubProcess::HubProcess(std::vector<std::string> args, bool ephemeral_ports, int stderr_fd) {
  std::vector<std::string> argv = binary_command();
  if (ephemeral_ports) argv.insert(argv.end(), {"--port", "0", "--ws-port", "0"});
  argv.insert(argv.end(), args.begin(), args.end());
  auto env = child_environment(m_dir.path());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out_path = m_dir / "stdout";
  const std::string err_path = m_dir / "stderr";
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stderr_fd >= 0) {
    // No "stderr" file is created in this case, so connect_tab(), which looks for a log line in
    // it, would time out.
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addchdir_np(&actions, m_dir.path().c_str());
  auto argv_ptrs = c_strings(argv);
  auto env_ptrs = c_strings(env);
  // posix_spawn() does not search PATH, so the first argument has to be a path to the program. It
  // returns the error number itself, hence the check of rc.
  const int rc = posix_spawn(&m_pid, argv_ptrs[0], &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
}

HubProcess::~HubProcess() {
  // A child already reaped must not be signalled: its pid may belong to another process by now.
  if (m_status || m_pid <= 0) return;
  interrupt();
  if (!wait_exit(std::chrono::seconds(5))) {
    ::kill(m_pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie.
    wait_exit(std::chrono::seconds(5));
  }
}

void HubProcess::interrupt() {
  if (!m_status && m_pid > 0) ::kill(m_pid, SIGINT);
}

std::string HubProcess::out() const { return read_file(m_dir / "stdout"); }
std::string HubProcess::err() const { return read_file(m_dir / "stderr"); }

std::optional<int> HubProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_status) {
    int status = 0;
    // Tried before the deadline is looked at, so a timeout of 0 is a plain "has it ended?" check.
    // The result is kept because a pid can be reaped only once; later calls return the stored
    // status.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_status = exit_code(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return m_status;
}

bool HubProcess::wait_serving(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string text = out();
    if (text.find("MCP server is running.") != std::string::npos) {
      std::smatch m;
      if (std::regex_search(text, m, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) {
        m_mcp_port = static_cast<std::uint16_t>(std::stoi(m[1]));
      }
      if (std::regex_search(text, m, std::regex(R"(ws://127\.0\.0\.1:(\d+)/ws)"))) {
        m_ws_port = static_cast<std::uint16_t>(std::stoi(m[1]));
      }
      return true;
    }
    if (wait_exit(std::chrono::milliseconds(0))) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool HubProcess::wait_for_err(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (err().find(text) == std::string::npos) {
    // Reads once more after the exit, since the child may have written the text between the check
    // above and its end.
    if (wait_exit(std::chrono::milliseconds(0))) return err().find(text) != std::string::npos;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

// Counts without overlaps ("aa" in "aaaa" gives 2). `part` must not be empty, as the search
// advances by its length.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace

std::unique_ptr<FakeTab> HubProcess::connect_tab(FakeTab::Options options) {
  // The trailing " (" marks the end of the URL, so a longer URL that starts with this one is not
  // counted.
  const std::string logged = "Organization connected: " + options.full_url + " (";
  // Taken before connecting, so the line of an earlier tab with the same URL does not pass for
  // this one's.
  const std::size_t before = count_of(err(), logged);
  auto tab = std::make_unique<FakeTab>(m_ws_port, std::move(options));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count_of(err(), logged) <= before) {
    if (wait_exit(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("tab was not registered: " + tab->full_url() + "\n" + err());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return tab;
}

std::unique_ptr<FakeTab> HubProcess::connect_tab(const std::string& full_url, const std::string& hostname,
                                                 boost::json::array tools) {
  FakeTab::Options options;
  options.full_url = full_url;
  options.hostname = hostname;
  options.org_id = "org-" + hostname;
  options.tools = std::move(tools);
  return connect_tab(std::move(options));
}

}  // namespace nuvrel::test
