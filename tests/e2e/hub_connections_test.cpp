// The hub process under conditions a long-running server meets: a standard
// error nobody reads, and many connections left open and idle.
#include "base/http_client.h"
#include "support/hub_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string call_body(const std::string& tool) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"("}})";
}

/// Reads the other end of the hub's standard error.
class PipeReader {
 public:
  explicit PipeReader(int fd) : m_fd(fd) {}
  ~PipeReader() { ::close(m_fd); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  /// Reads until what was read holds `text`; false at end of input or time-out.
  bool read_until(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (m_text.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(m_fd, buf, sizeof buf);
      if (n <= 0) return false;
      m_text.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& text() const { return m_text; }

 private:
  int m_fd;
  std::string m_text;
};

TEST(HubConnections, StalledStandardErrorFreezesNoCall) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  PipeReader err(fds[0]);
  HubProcess hub({"--no-repl", "--verbose"}, true, fds[1]);
  ::close(fds[1]);
  ASSERT_TRUE(hub.wait_serving());

  // Each call logs its tool name: 80 calls log far more than the pipe and
  // the hub's log queue hold, and nobody reads the pipe meanwhile.
  const std::string long_name(32 * 1024, 'n');
  for (int i = 0; i < 80; ++i) {
    auto res = base::http_post(hub.mcp_port(), "/mcp", "application/json", call_body(long_name), 10s);
    ASSERT_TRUE(res) << "call " << i << ": " << res.error().message;
    ASSERT_EQ(res->status, 200) << "call " << i;
  }

  // Once standard error is read again, the lost lines are counted in their
  // place and later lines follow.
  ASSERT_TRUE(err.read_until("lines dropped while standard error was blocked", 20s));
  ASSERT_TRUE(base::http_post(hub.mcp_port(), "/mcp", "application/json", call_body("after_drain"), 10s));
  ASSERT_TRUE(err.read_until("[TOOL CALL] after_drain", 20s));
  const std::string& text = err.text();
  EXPECT_LT(text.find("lines dropped"), text.find("after_drain"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(log: (\d+) lines dropped)")));
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_NE(text.find("[TOOL CALL] " + long_name + "\n"), std::string::npos)
      << "the lines before the stall come through whole";
}

/// A plain blocking client socket, for holding many connections cheaply.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Connection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Sends one keep-alive tools/call and reads its whole answer; false when
  /// no complete answer arrives in time.
  bool call(std::uint16_t port, const std::string& tool, std::chrono::milliseconds timeout) {
    if (!m_connected) return false;
    const std::string body = call_body(tool);
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      return false;
    }
    std::string got;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::smatch m;
        const std::string head = got.substr(0, head_end);
        if (!std::regex_search(head, m, std::regex("Content-Length: (\\d+)", std::regex::icase))) return false;
        if (got.size() >= head_end + 4 + std::stoul(m[1])) return head.rfind("HTTP/1.1 200", 0) == 0;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{m_fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int m_fd;
  bool m_connected = false;
};

/// The soft and hard "Max open files" of a process.
std::pair<std::string, std::string> open_file_limits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, std::regex(R"(^Max open files\s+(\S+)\s+(\S+))"))) return {m[1], m[2]};
  }
  return {};
}

TEST(HubConnections, RaisesItsOpenFileLimitAndServesBesideManyIdleConnections) {
  // Started with a soft limit below the connections it is then given.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  constexpr rlim_t k_low = 128;
  constexpr int k_idle = 300;
  if (saved.rlim_max < 2 * k_idle) GTEST_SKIP() << "hard limit on open files too low for this test";
  rlimit low = saved;
  low.rlim_cur = k_low;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  HubProcess hub({"--no-repl"});
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(hub.wait_serving());

  const auto [soft, hard] = open_file_limits(hub.pid());
  EXPECT_EQ(soft, hard);
  EXPECT_NE(soft, std::to_string(k_low));

  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < k_idle; ++i) {
    idle.push_back(std::make_unique<Connection>(hub.mcp_port()));
    ASSERT_TRUE(idle.back()->call(hub.mcp_port(), "get_version", 10s)) << "connection " << i;
  }
  // With all of them open and idle, a new client is served, and so is the
  // first connection again.
  auto res = base::http_post(hub.mcp_port(), "/mcp", "application/json", call_body("get_version"), 10s);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(idle.front()->call(hub.mcp_port(), "get_version", 10s));
}

}  // namespace
}  // namespace nuvrel::test
