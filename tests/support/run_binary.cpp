/*
 * Starts a program in a process group of its own, feeds its standard input while collecting both
 * outputs, and returns its exit code. run_program sets up the pipes or the terminal, spawn()
 * forks, and exchange() moves the data under the deadline before the child is reaped. The other
 * functions work out from environment variables which command runs the nuvrelcli under test and
 * hand it to run_program.
 */
#include "support/run_binary.h"

#include "support/child_env.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace nuvrel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe; -1 marks an end that is closed. Closing twice does no harm, and the
// destructor closes what is left when an exception is thrown.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec applies to these descriptors but not to the copies dup2 makes at 0, 1 and 2,
    // so the program inherits just the copies.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Opens a pseudo-terminal; returns the master side and the slave's path.
int open_terminal(std::string& slave_path) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[256];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0)
    throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
  slave_path = name;
  return master;
}

// Forks and execs; the child runs in its own process group so that a
// time-out can kill whatever it started.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const RunOptions& options, Pipe& in,
            Pipe& out, Pipe& err, const std::string& tty) {
  const std::string& cwd = options.cwd;
  // Done before the fork, because a child forked from a process with several threads should not
  // allocate memory.
  auto argv_c = c_strings(argv);
  auto env_c = c_strings(env);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    if (options.stdin_closed) {
      ::close(0);
    } else {
      ::dup2(in.read, 0);
    }
    if (tty.empty()) {
      ::dup2(out.write, 1);
    } else if (const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY); fd >= 0) {
      termios modes{};
      ::tcgetattr(fd, &modes);
      // With output processing on, the terminal would turn "\n" into "\r\n", and the captured text
      // would differ from that of a pipe.
      modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // keep "\n" as it is
      ::tcsetattr(fd, TCSANOW, &modes);
      ::dup2(fd, 1);
    }
    ::dup2(err.write, 2);
    // Asio opens sockets without close-on-exec: a child holding a test's
    // listener would keep it accepting after the test closed it.
    ::close_range(3, ~0U, 0);
    // A failed chdir ends with the same code 127 as a failed exec, but without a message.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(argv_c[0], argv_c.data(), env_c.data());
    static const char message[] = "run_program: exec failed\n";
    [[maybe_unused]] auto ignored = ::write(2, message, sizeof message - 1);
    ::_exit(127);
  }
  return pid;
}

// Feeds standard input and drains both outputs until the child closes them
// or the deadline passes (then the child's group is killed).
void exchange(pid_t pid, const RunOptions& options, Pipe& in, Pipe& out, Pipe& err, RunResult& result) {
  std::size_t written = 0;
  // Large input must not block: the child may itself be waiting for its output to be read, and
  // then neither side would go on. With O_NONBLOCK a write takes what fits, and the loop returns
  // to reading.
  if (options.stdin_text.empty())
    in.close_write();
  else
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  const auto deadline = Clock::now() + options.timeout;
  while (out.read >= 0 || err.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The negative number addresses the whole process group, which the child set up with setpgid.
    // The loop then goes on, to collect what was written before the kill.
    if (left.count() <= 0 && !result.timed_out) {
      ::kill(-pid, SIGKILL);
      result.timed_out = true;
    }
    // poll skips negative descriptors and reports no events for them, so closed ends can stay in
    // the array.
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    const int wait_ms = result.timed_out ? 1000 : static_cast<int>(std::max<long long>(left.count(), 1));
    const int ready = ::poll(fds, 3, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && result.timed_out) break;  // a grandchild keeps the pipes open
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Pipe& pipe = i == 0 ? out : err;
      char buf[65536];
      const ssize_t n = ::read(pipe.read, buf, sizeof buf);
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        pipe.close_read();  // a terminal reads EIO once closed
    }
    // POLLERR is included because it reports that the reader is gone; the write then fails with
    // EPIPE and closes this end.
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n =
          ::write(in.write, options.stdin_text.data() + written, options.stdin_text.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) in.close_write();
      // Closing after the last byte gives the child its end of input; a program that reads to the
      // end would otherwise wait until the time-out.
      if (written == options.stdin_text.size()) in.close_write();
    }
  }
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  // A child that exits before reading its input must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::optional<TempDir> own_home;
  // The temporary home lives until this function returns, and so outlasts the child, which is
  // reaped before that.
  if (options.home.empty()) own_home.emplace();
  const std::string home = own_home ? own_home->path() : options.home;

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  Pipe in, out, err;
  std::string tty;
  if (options.terminal_stdout) {
    out.close_read();
    out.close_write();
    // The terminal's master takes the place of the pipe's read end, so exchange() reads both kinds
    // alike and Pipe closes it.
    out.read = open_terminal(tty);
  }
  const pid_t pid = spawn(std::move(argv), child_environment(home, options.env), options, in, out, err, tty);
  // The parent has to give up its copies of the child's ends: while it holds a write end, the
  // reads in exchange() would never see the end of the output.
  in.close_read();
  out.close_write();
  err.close_write();

  RunResult result;
  exchange(pid, options, in, out, err, result);
  in.close_write();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = exit_code(status);
  return result;
}

std::vector<std::string> binary_command() {
  const char* binary = std::getenv("NUVREL_TEST_BINARY");
  // An empty variable counts as unset, here and for the runner.
  std::vector<std::string> command{binary != nullptr && *binary != '\0' ? binary : NUVREL_BINARY};
  if (const char* runner = std::getenv("NUVREL_TEST_RUNNER"); runner != nullptr && *runner != '\0') {
    command.insert(command.begin(), runner);
  }
  return command;
}

std::vector<std::string> binary_command(const std::vector<std::string>& args) {
  auto command = binary_command();
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

bool binary_is_windows() {
  const char* binary = std::getenv("NUVREL_TEST_BINARY");
  return binary != nullptr && std::string_view(binary).ends_with(".exe");
}

std::string path_as_binary_names(const std::string& path) {
  if (!binary_is_windows() || !path.starts_with('/')) return path;
  // "/tmp/a" becomes "Z:\tmp\a"; relative paths have been returned unchanged above.
  std::string out = "Z:" + path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

RunResult run_binary(const std::vector<std::string>& args, const RunOptions& options) {
  auto command = binary_command(args);
  // The first word is what gets executed: the runner if one is set, with the binary then as its
  // first argument.
  const std::string program = command.front();
  command.erase(command.begin());
  return run_program(program, command, options);
}

}  // namespace nuvrel::test
