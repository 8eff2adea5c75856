#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

/// Runs the built nuvrelcli (or any program) as a child process and
/// captures what it prints:
///
///   auto r = nuvrel::test::run_binary({"version"});
///   EXPECT_EQ(r.exit_code, 0);
///   EXPECT_EQ(r.out, "Nuvrel CLI v0.4.0-dev\n");
///
/// The child gets its own HOME and XDG_CONFIG_HOME (a temporary directory
/// unless RunOptions::home names one), so nothing of the user's
/// configuration is read or written. Its standard output and error are
/// pipes unless RunOptions::terminal_stdout asks for a terminal.
namespace nuvrel::test {

struct RunOptions {
  /// Written to the child's standard input, which is closed afterwards (the
  /// child reads end of input at once when this is empty).
  std::string stdin_text{};
  /// The child starts with no standard input at all (descriptor 0 closed),
  /// as a daemon or a `<&-` in a shell leaves it.
  bool stdin_closed = false;
  /// HOME for the child; XDG_CONFIG_HOME is HOME/.config. Empty: a fresh
  /// temporary directory, removed after the run.
  std::string home{};
  /// Further environment variables, set or replaced (the rest is inherited).
  std::vector<std::pair<std::string, std::string>> env{};
  /// Working directory of the child; empty: the test's own.
  std::string cwd{};
  /// Standard output is a pseudo-terminal instead of a pipe (for tests of
  /// colour and animation); its output is passed through unchanged.
  bool terminal_stdout = false;
  /// After this the child (and its process group) is killed.
  std::chrono::milliseconds timeout{30'000};
};

struct RunResult {
  /// The exit status, or 128 + the signal number when a signal ended it.
  int exit_code = -1;
  std::string out;
  std::string err;
  bool timed_out = false;
};

/// Runs `program` with `args` (without the program name).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

/// The command that runs the nuvrelcli under test: the binary of this build
/// (NUVREL_BINARY), or the one NUVREL_TEST_BINARY names, behind the program
/// NUVREL_TEST_RUNNER names when it is set (scripts/test-windows runs the
/// black-box tests with nuvrelcli.exe behind Wine this way).
std::vector<std::string> binary_command();
/// binary_command() followed by `args`: the whole command line of one run,
/// for every helper that starts the program (and scripts that start it
/// themselves), so that all of them run the same program the same way.
std::vector<std::string> binary_command(const std::vector<std::string>& args);

/// Whether the program under test is the Windows executable (run under
/// Wine), for the few expectations that differ by system.
bool binary_is_windows();

/// An absolute path of this machine as the nuvrelcli under test writes it in
/// its messages: unchanged, or for a Windows executable under Wine its form
/// on drive Z: (the root of this machine there), with backslashes.
std::string path_as_binary_names(const std::string& path);

/// Runs the nuvrelcli under test (see binary_command).
RunResult run_binary(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace nuvrel::test
