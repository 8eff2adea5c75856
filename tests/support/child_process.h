#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A child process the test talks to while it runs: write to its standard
/// input, read its standard output line by line, and wait for its end.
/// run_binary covers the fire-and-collect case; this one is for peers that
/// must see one answer before the next question (a proxy, a client that
/// waits for a hub to change under it).
///
///   ChildProcess proxy(binary_command({"stdio", "--port", "4000"}));
///   proxy.write("{...}\n");
///   auto line = proxy.read_line(std::chrono::seconds(5));
///   proxy.close_stdin();
///   EXPECT_EQ(proxy.wait(std::chrono::seconds(5)), 0);
namespace nuvrel::test {

class ChildProcess {
 public:
  /// Starts `program` (looked up in PATH when it has no slash) in a process
  /// group of its own with a temporary HOME; `env` adds or replaces
  /// variables. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {});
  /// Starts `command`: the program, then its arguments (binary_command()
  /// gives the one of the nuvrelcli under test).
  explicit ChildProcess(const std::vector<std::string>& command,
                        const std::vector<std::pair<std::string, std::string>>& env = {});
  /// Kills the process group if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Writes all of `text` to the child's standard input.
  void write(std::string_view text);
  void close_stdin();

  /// The next line of standard output without its line feed; nothing when
  /// the output ended or the time passed first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  /// Waits for the child to end, collecting what it still prints; the exit
  /// status (128 + signal when a signal ended it), or -1 when the time
  /// passed (the group is then killed).
  int wait(std::chrono::milliseconds timeout);

  /// Standard output not yet taken by read_line, and all standard error,
  /// as collected so far.
  const std::string& out() const { return m_out; }
  const std::string& err() const { return m_err; }

 private:
  /// Reads what is available from both outputs, waiting at most `timeout`.
  void pump(std::chrono::milliseconds timeout);

  int m_pid = -1;
  int m_in = -1;
  int m_stdout = -1;
  int m_stderr = -1;
  std::string m_home;
  std::string m_out;
  std::string m_err;
  int m_status = -1;
};

}  // namespace nuvrel::test
