#include "base/platform.h"

#include "base/error_text.h"
#include "base/wake_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace nuvrel::base::platform {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

/// Restores the terminal's settings however the read ends.
class EchoOff {
 public:
  EchoOff(int fd, const termios& saved) : m_fd(fd), m_saved(saved) {}
  ~EchoOff() { tcsetattr(m_fd, TCSANOW, &m_saved); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int m_fd;
  termios m_saved;
};

/// Drops the last UTF-8 character of `line` (erase key).
void erase_last(std::string& line) {
  while (!line.empty()) {
    const auto c = static_cast<unsigned char>(line.back());
    line.pop_back();
    if ((c & 0xC0) != 0x80) return;
  }
}

/// Reads keys one by one until Enter. Signals are off while echo is off, so
/// that Ctrl-C cancels the prompt instead of killing the process with the
/// terminal left silent; erase and kill keys edit the line.
Result<std::string> read_line_raw(int fd, const termios& settings) {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read password: " + errno_reason(errno));
    if (n == 0) return line;  // end of input ends the line as Enter would
    const auto key = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') return line;
    if (key == settings.c_cc[VINTR]) return fail("password entry cancelled");
    if (key == settings.c_cc[VEOF]) {
      if (line.empty()) return fail("read password: end of input");
      continue;
    }
    if (key == settings.c_cc[VERASE] || key == 0x7F || key == 0x08) {
      erase_last(line);
    } else if (key == settings.c_cc[VKILL]) {
      line.clear();
    } else {
      line += c;
    }
  }
}

}  // namespace

Result<std::string> user_config_dir() {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  const std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  const std::string home = env("HOME");
  if (home.empty()) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

Result<std::string> read_password(int fd, std::FILE* out, std::string_view prompt) {
  termios saved{};
  if (!is_terminal(fd) || tcgetattr(fd, &saved) != 0) {
    return fail("cannot read a password: standard input is not a terminal");
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG);
  quiet.c_iflag |= ICRNL;
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  Result<std::string> line;
  {
    EchoOff restore(fd, saved);
    if (tcsetattr(fd, TCSANOW, &quiet) != 0) {
      return fail("cannot switch off echo: " + errno_reason(errno));
    }
    // Prompt only once echo is off, so nothing typed after it shows.
    std::fwrite(prompt.data(), 1, prompt.size(), out);
    std::fflush(out);
    line = read_line_raw(fd, saved);
  }
  // The Enter key was not echoed; end the prompt's line ourselves.
  std::fputc('\n', out);
  std::fflush(out);
  return line;
}

Result<std::string> read_password(std::string_view prompt) {
  return read_password(STDIN_FILENO, stdout, prompt);
}

void setup_console() {}

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

TerminalColours terminal_colours(int fd) {
  return is_terminal(fd) ? TerminalColours::by_environment : TerminalColours::none;
}

bool started_from_desktop_shell() { return false; }

std::tm local_time(std::time_t t) {
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

std::tm utc_time(std::time_t t) {
  std::tm out{};
  ::gmtime_r(&t, &out);
  return out;
}

void map_large_allocations(std::size_t bytes) {
#ifdef M_MMAP_THRESHOLD
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

std::string errno_text(int error) { return std::strerror(error); }

void block_forever() {
  for (;;) ::pause();
}

Status prepare_listener(NativeSocket socket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return fail(errno_reason(errno));
  }
  return {};
}

void shutdown_socket(NativeSocket socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t k_huge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + k_huge - 1) & ~(k_huge - 1);
  const std::uintptr_t last = (begin + size) & ~(k_huge - 1);
  // Only whole huge pages: advice on a smaller range would split the mapping
  // for nothing. A refusal (no transparent huge pages here) leaves the
  // buffer as it was, which is still correct.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // Linux refuses an unlimited soft limit; the kernel's own ceiling on
    // descriptors per process is then the most there is to have.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
      raised.rlim_cur = 1 << 20;
      if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return limit.rlim_cur;
    }
    limit = raised;
  }
  return limit.rlim_cur;
}

namespace {

int g_signal_fd = -1;

void forward_signal(int number) {
  const int saved_errno = errno;
  unsigned char byte = 0;
  if (number == SIGINT) byte = static_cast<unsigned char>(ShellSignal::interrupt);
  if (number == SIGTERM) byte = static_cast<unsigned char>(ShellSignal::terminate);
  if (number == SIGHUP) byte = static_cast<unsigned char>(ShellSignal::hang_up);
  if (number == SIGTSTP) byte = static_cast<unsigned char>(ShellSignal::suspend);
  if (number == SIGCONT) byte = static_cast<unsigned char>(ShellSignal::resume);
  if (number == SIGWINCH) byte = static_cast<unsigned char>(ShellSignal::resize);
  // A full pipe already holds a wake-up; nothing more can be done here.
  if (byte != 0 && g_signal_fd >= 0) static_cast<void>(notify_wake_fd(g_signal_fd, byte));
  errno = saved_errno;
}

int signal_number(ShellSignal signal) {
  switch (signal) {
    case ShellSignal::interrupt:
      return SIGINT;
    case ShellSignal::terminate:
      return SIGTERM;
    case ShellSignal::hang_up:
      return SIGHUP;
    case ShellSignal::suspend:
      return SIGTSTP;
    case ShellSignal::resume:
      return SIGCONT;
    case ShellSignal::resize:
      return SIGWINCH;
  }
  return SIGTERM;
}

struct sigaction forwarding_action() {
  struct sigaction action {};
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return action;
}

}  // namespace

Result<SavedTerminal> SavedTerminal::save(int fd) {
  auto mode = std::make_shared<termios>();
  if (::tcgetattr(fd, mode.get()) != 0) return fail("tcgetattr: " + errno_reason(errno));
  SavedTerminal saved;
  saved.m_fd = fd;
  saved.m_mode = std::move(mode);
  return saved;
}

void SavedTerminal::restore() const {
  if (!m_mode) return;
  ::tcsetattr(m_fd, TCSANOW, static_cast<const termios*>(m_mode.get()));
  // Best effort on the way out: a terminal that is gone needs no reset.
  std::string_view reset = "\x1b[?2004l\x1b[?25h";
  while (!reset.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, reset.data(), reset.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reset.remove_prefix(static_cast<std::size_t>(n));
  }
}

Status forward_shell_signals(int fd) {
  g_signal_fd = fd;
  const struct sigaction action = forwarding_action();
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
    if (::sigaction(number, &action, nullptr) != 0) return fail("sigaction: " + errno_reason(errno));
  }
  return {};
}

void stop_process() {
  // The default action of SIGTSTP, not SIGSTOP: the system drops it for a
  // process that no job control shell watches (started as a terminal's own
  // program), which would otherwise be stopped with nobody to continue it.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction forwarding {};
  ::sigaction(SIGTSTP, &stop, &forwarding);
  // Sent to this thread, it stops the whole process before raise returns.
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &forwarding, nullptr);
}

void die_of(ShellSignal signal) {
  const int number = signal_number(signal);
  std::signal(number, SIG_DFL);
  ::kill(::getpid(), number);
  // Only reached if the signal is blocked in this thread.
  std::_Exit(128 + number);
}

}  // namespace nuvrel::base::platform
