/*
 * Starts a program with its three standard streams on pipes, then lets a test converse with it and
 * collect its end. The constructor makes a private home directory and the pipes and spawns the
 * child as leader of its own process group. Output flows through pump(), which appends to two
 * buffers; read_line() takes lines off the first, and wait() keeps pumping while it polls for the
 * exit. An m_status below zero means the child has not been reaped yet, and both wait() and the
 * destructor go by it.
 */
#include "support/child_process.h"

#include "support/child_env.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace nuvrel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Close-on-exec keeps the parent's ends out of the child. A child holding the write end of its own
// standard input would never see it end.
void make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

// Sets the descriptor to -1, so closing twice does nothing and the other methods can tell a closed
// stream by its sign.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  // A writable array, because mkdtemp puts the final name in place of the X characters.
  char home_template[] = "/tmp/nuvrel-child-XXXXXX";
  if (!::mkdtemp(home_template)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  m_home = home_template;

  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates at 0, 1 and 2 do not inherit close-on-exec, so they survive the exec while the
  // originals go.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Sockets of the test (listeners of a hub it stops, say) must not live on
  // in the child: Asio does not open them close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered by the child's own pid. That is what lets kill(-m_pid)
  // reach the processes the child started as well.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto vars = child_environment(m_home, env);
  pid_t pid = -1;
  // The two pointer arrays are temporaries that live until the end of this full expression, which
  // is long enough for the call. The strings they point into, argv and vars, must outlive it too.
  const int rc =
      ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, c_strings(argv).data(), c_strings(vars).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  m_in = in[1];
  m_stdout = out[0];
  m_stderr = err[0];
  // posix_spawnp returns the error number itself. The destructor does not run for a constructor
  // that throws, so the parent's pipe ends are closed here.
  if (rc != 0) {
    close_fd(m_in);
    close_fd(m_stdout);
    close_fd(m_stderr);
    throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(rc));
  }
  m_pid = pid;
  // A child that ends early must not take the test down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::vector<std::pair<std::string, std::string>>& env)
    : ChildProcess(command.at(0), {command.begin() + 1, command.end()}, env) {}

ChildProcess::~ChildProcess() {
  // Only an unreaped child is killed: after waitpid has taken it, the system may give its pid to
  // another process.
  if (m_status < 0 && m_pid > 0) {
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  close_fd(m_in);
  close_fd(m_stdout);
  close_fd(m_stderr);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_home, ignored);
}

void ChildProcess::write(std::string_view text) {
  // A pipe may take only part of the text, so the rest is offered again. After close_stdin() the
  // text is dropped silently; a child that closed its input shows as an exception.
  while (!text.empty() && m_in >= 0) {
    const ssize_t n = ::write(m_in, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      throw std::runtime_error(std::string("write to child: ") + std::strerror(errno));
    }
  }
}

void ChildProcess::close_stdin() { close_fd(m_in); }

void ChildProcess::pump(std::chrono::milliseconds timeout) {
  // poll skips negative descriptors, so a stream that is already closed needs no special case.
  pollfd fds[2] = {{m_stdout, POLLIN, 0}, {m_stderr, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
  for (int i = 0; i < 2; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    int& fd = i == 0 ? m_stdout : m_stderr;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      (i == 0 ? m_out : m_err).append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // End of file or a real read error closes the stream; an interrupted read leaves it open for
      // the next round.
      close_fd(fd);
    }
  }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  // One deadline covers all rounds, so a child printing fragments without a line feed cannot
  // stretch the wait.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the time is checked, so a line already collected is returned
    // even with a zero timeout. From "ab\ncd" the caller gets "ab" and "cd" stays; if the output
    // then ends, "cd" is never returned as a line but remains in out().
    if (const auto lf = m_out.find('\n'); lf != std::string::npos) {
      std::string line = m_out.substr(0, lf);
      m_out.erase(0, lf + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (m_stdout < 0 || left.count() <= 0) return std::nullopt;
    pump(left);
  }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // A status already known skips this loop, so wait() can be called again. After a timeout the
  // first call returns -1, and a later one gives the stored status, 137 (128 + 9) if SIGKILL ended
  // the child.
  while (m_status < 0) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_status = exit_code(status);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ::kill(-m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      m_status = exit_code(status);
      return -1;
    }
    if (m_stdout < 0 && m_stderr < 0) {
      ::usleep(10'000);
    } else {
      // Reading while waiting keeps a child from blocking forever on a full pipe. The 50 ms cap
      // brings the loop back to waitpid even when nothing is printed.
      pump(std::min(left, std::chrono::milliseconds(50)));
    }
  }
  // What it printed last; a grandchild holding the pipes open is not waited for.
  const auto drain_until = Clock::now() + std::chrono::seconds(2);
  while ((m_stdout >= 0 || m_stderr >= 0) && Clock::now() < drain_until) pump(std::chrono::milliseconds(100));
  return m_status;
}

}  // namespace nuvrel::test
