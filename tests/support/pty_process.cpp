/*
 * Runs a child on a pseudo-terminal and lets a test type to it and wait for what it shows. Output
 * is read only while a wait, a resize or wait_exit runs; there is no reader thread. Each chunk
 * goes through take(), which keeps it in raw form, as text without control sequences, and as cells
 * of a small terminal model. The wait functions look at one of these first and call pump() for
 * more until the text turns up, the deadline passes or the terminal ends.
 */
#include "support/pty_process.h"

#include "base/text.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nuvrel::test {

namespace {

using Clock = std::chrono::steady_clock;

/// How much of `raw` ends in whole escape sequences: the rest, the start of
/// one still arriving, waits for the next read.
std::size_t whole_sequences(std::string_view raw) {
  // Only the last ESC can start an unfinished sequence, since a later one shows that those before
  // it are over. For "ab\x1b[3" the result is 2: "ab" can be stripped now, while "\x1b[3" waits
  // for its final byte.
  const auto esc = raw.rfind('\x1b');
  if (esc == std::string_view::npos || esc + 1 >= raw.size()) return esc == std::string_view::npos ? raw.size() : esc;
  const char kind = raw[esc + 1];
  if (kind == '[') {
    for (std::size_t j = esc + 2; j < raw.size(); ++j)
      if (raw[j] >= '@' && raw[j] <= '~') return raw.size();
    return esc;
  }
  // An OSC closed by ESC backslash does not get here: its last ESC is the terminator itself, which
  // the final return counts as whole.
  if (kind == ']') return raw.find('\a', esc) == std::string_view::npos ? esc : raw.size();
  return raw.size();
}

}  // namespace

std::string strip_terminal_codes(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\x1b' && i + 1 < raw.size()) {
      const char kind = raw[i + 1];
      if (kind == '[') {  // CSI: parameters, then one final byte in @..~
        std::size_t j = i + 2;
        while (j < raw.size() && !(raw[j] >= '@' && raw[j] <= '~')) ++j;
        // Leaves i on the final byte, and the loop's ++i steps past it. In "\x1b[31mX" j stops at
        // the m, so X is the next character looked at.
        i = j;
      } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
        std::size_t j = i + 2;
        while (j < raw.size() && raw[j] != '\a' && !(raw[j] == '\x1b' && j + 1 < raw.size() && raw[j + 1] == '\\')) ++j;
        i = (j < raw.size() && raw[j] == '\x1b') ? j + 1 : j;
      } else {
        i += 1;  // a two-byte escape such as ESC =
      }
      continue;
    }
    if (c == '\r' || c == '\a' || c == '\001' || c == '\002') continue;
    out += c;
  }
  return out;
}

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args, const std::string& home,
                       const EnvVars& env) {
  // INPUTRC=/dev/null keeps readline from loading the key bindings of the machine's user.
  EnvVars vars{{"TERM", "xterm"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", ""}, {"INPUTRC", "/dev/null"}};
  vars.insert(vars.end(), env.begin(), env.end());
  auto environment = child_environment(home, vars);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // The argument and environment arrays are built before the fork, so that the child has only
  // system calls left to make.
  auto argv_c = c_strings(argv);
  auto env_c = c_strings(environment);

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  // The size is handed over at creation, so the program finds 24 rows and 80 columns at its first
  // look instead of having to react to a change.
  const pid_t pid = ::forkpty(&m_master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    ::closefrom(3);
    ::execve(program.c_str(), argv_c.data(), env_c.data());
    ::_exit(127);
  }
  m_pid = pid;
  ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
}

PtyProcess::~PtyProcess() {
  // Once m_status is set the child has been reaped and its number may belong to another process,
  // so it must not be signalled or waited for again.
  if (!m_status && m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  if (m_master >= 0) ::close(m_master);
}

void PtyProcess::type(std::string_view keys) {
  // A write may take just part of the keys; the rest is sent in the next round.
  while (!keys.empty()) {
    const ssize_t n = ::write(m_master, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write to terminal: ") + std::strerror(errno));
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProcess::resize(unsigned short rows, unsigned short columns) {
  // What the program wrote for the old size is read first, so that the
  // screen lays it out at the width it was meant for.
  while (pump(std::chrono::milliseconds(0))) {
    // pump() also returns true when nothing was there to read, so this poll decides when the
    // terminal has been drained.
    pollfd fd{m_master, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) break;
  }
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  if (::ioctl(m_master, TIOCSWINSZ, &size) != 0) throw std::runtime_error(std::string("TIOCSWINSZ: ") + std::strerror(errno));
  m_screen.width = columns;
  // A cursor beyond the new edge moves to the last column: from column 70 to 39 when the width
  // becomes 40.
  m_screen.col = std::min(m_screen.col, m_screen.width - 1);
}

bool PtyProcess::pump(std::chrono::milliseconds timeout) {
  pollfd fd{m_master, POLLIN, 0};
  const int n = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  // True means that the terminal has not ended, not that something was read: a time-out and an
  // interrupted poll count too. Callers therefore check their own deadline.
  if (n <= 0) return n == 0 || errno == EINTR;
  char buf[4096];
  const ssize_t got = ::read(m_master, buf, sizeof buf);
  if (got <= 0) return false;  // EIO: the child closed the terminal
  take(std::string_view(buf, static_cast<std::size_t>(got)));
  return true;
}

void PtyProcess::take(std::string_view bytes) {
  m_raw.append(bytes);
  m_screen.feed(bytes);
  // The plain text grows with the output rather than being made again from
  // all of it at every look, which a long session would make quadratic.
  m_unstripped.append(bytes);
  // A read can cut a sequence in two. Stripping the halves separately would leave the second
  // half's parameters in the plain text, so an unfinished tail stays in m_unstripped until the
  // rest arrives.
  const std::size_t whole = whole_sequences(m_unstripped);
  m_plain += strip_terminal_codes(std::string_view(m_unstripped).substr(0, whole));
  m_unstripped.erase(0, whole);
}

std::vector<std::string>& PtyProcess::Screen::line() {
  while (lines.size() <= row) lines.emplace_back();
  return lines[row];
}

void PtyProcess::Screen::put(std::string cell) {
  // A wide character takes two cells: the second is left empty.
  const std::size_t cells = cell.size() == 1 ? 1 : std::max<std::size_t>(1, base::text::display_width(cell));
  // Wrapping happens here rather than after the last column is filled. At width 80 the 80th
  // character leaves col at 80 on the same row, and the next one moves to the following row. A
  // wide character at column 79 does not fit (79 + 2 > 80) and wraps as a whole.
  if (col + cells > width) {
    ++row;
    col = 0;
  }
  auto& l = line();
  // Cells that the cursor skipped are filled with blanks, so text written beyond the line's end
  // keeps its column.
  if (l.size() < col + cells) l.resize(col + cells, " ");
  l[col] = std::move(cell);
  for (std::size_t i = 1; i < cells; ++i) l[col + i].clear();
  col += cells;
}

void PtyProcess::Screen::apply_csi(std::string_view params, char final) {
  // A missing count and a count of 0 both mean 1; of several parameters atoi reads the first, so
  // "3;5" gives 3.
  const std::size_t n = params.empty() || params[0] == '?' ? 1 : std::max(1, std::atoi(std::string(params).c_str()));
  auto& l = line();
  switch (final) {
    case 'A': row = row >= n ? row - n : 0; break;
    case 'B': row += n; break;
    case 'C': col += n; break;
    case 'D': col = col >= n ? col - n : 0; break;
    // Columns in the sequence count from 1, those of the model from 0.
    case 'G': col = n - 1; break;
    case 'K': if (l.size() > col) l.resize(col); break;
    // With "abcdef", col 2 and n 3 this leaves "abf"; min() keeps the range within a line shorter
    // than the count asks for.
    case 'P': if (l.size() > col) l.erase(l.begin() + static_cast<std::ptrdiff_t>(col), l.begin() + static_cast<std::ptrdiff_t>(std::min(l.size(), col + n))); break;
    case '@': if (l.size() > col) l.insert(l.begin() + static_cast<std::ptrdiff_t>(col), n, " "); break;
    case 'H': row = 0; col = 0; break;
    // The cursor stays where it is, as row is not changed; line() adds the empty rows back up to
    // it at the next output.
    case 'J': if (params == "2") lines.assign(1, {}); break;
    default: break;
  }
}

void PtyProcess::Screen::feed(std::string_view bytes) {
  pending.append(bytes);
  std::size_t i = 0;
  while (i < pending.size()) {
    const auto c = static_cast<unsigned char>(pending[i]);
    if (c == 0x1b) {
      if (i + 1 >= pending.size()) break;
      if (pending[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < pending.size() && !(pending[j] >= '@' && pending[j] <= '~')) ++j;
        if (j >= pending.size()) break;
        apply_csi(std::string_view(pending).substr(i + 2, j - i - 2), pending[j]);
        i = j + 1;
      } else {
        i += 2;
      }
      continue;
    }
    if (c == '\r') { col = 0; ++i; continue; }
    // line() is called for its effect: it makes the new row exist, so that an empty line shows up
    // in screen().
    if (c == '\n') { ++row; col = 0; line(); ++i; continue; }
    if (c == '\b') { if (col > 0) --col; ++i; continue; }
    if (c < 0x20 || c == 0x7f) { ++i; continue; }
    // The lead byte gives the length of a UTF-8 character: 0xe2 announces 3 bytes. If fewer have
    // arrived, the loop stops and they stay in `pending`.
    const std::size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    if (i + len > pending.size()) break;
    put(pending.substr(i, len));
    i += len;
  }
  pending.erase(0, i);
}

std::string PtyProcess::screen() const {
  std::string out;
  for (const auto& l : m_screen.lines) {
    std::string text;
    for (const auto& cell : l) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}

bool PtyProcess::wait_for_screen(std::string_view text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // The check comes before any reading, so text that is already on the screen succeeds at once,
    // even with a deadline of zero.
    if (screen().find(text) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    if (!pump(left)) return false;
  }
}

bool PtyProcess::wait_in(bool raw, std::string_view text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    const std::string& haystack = raw ? m_raw : m_plain;
    std::size_t& mark = raw ? m_raw_mark : m_plain_mark;
    // Each match uses up the output before its end. In "ok ok" the first search for "ok" moves the
    // mark to 2, and the second finds the one at 3. Plain and raw searches have marks of their own
    // and do not move each other's.
    if (const auto at = haystack.find(text, mark); at != std::string::npos) {
      mark = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    if (!pump(left)) return false;
  }
}

bool PtyProcess::wait_for(std::string_view text, std::chrono::milliseconds deadline) {
  return wait_in(false, text, deadline);
}

bool PtyProcess::wait_for_raw(std::string_view text, std::chrono::milliseconds deadline) {
  return wait_in(true, text, deadline);
}

std::optional<int> PtyProcess::wait_exit(std::chrono::milliseconds deadline) {
  if (m_status) return m_status;
  const auto end = Clock::now() + deadline;
  // The terminal closes when the child ends; read what it still shows
  // until then, which also keeps it from blocking on a full terminal.
  // Processes the child left behind may hold the terminal open (Wine's
  // services do, for seconds): the child's own end counts too, once what
  // it wrote has been read.
  int status = 0;
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{m_master, POLLIN, 0};
    // Waits at most 100 ms at a time, so that the child's end is noticed even when the terminal
    // stays open. After that end the poll does not wait, and the first one that finds nothing ends
    // the loop.
    const int n = ::poll(&fd, 1, ended ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      if (ended) break;
      ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
      continue;
    }
    char buf[4096];
    const ssize_t got = n < 0 ? -1 : ::read(m_master, buf, sizeof buf);
    if (got <= 0) break;
    take(std::string_view(buf, static_cast<std::size_t>(got)));
  }
  // When `ended` is set, the WNOHANG call above has already reaped the child and filled in
  // `status`; a second waitpid would fail.
  if (!ended && ::waitpid(m_pid, &status, 0) != m_pid) return std::nullopt;
  m_status = exit_code(status);
  return m_status;
}

// The unfinished tail is stripped for this result only; m_plain stays as it is, so the marks and
// the next take() are not affected.
std::string PtyProcess::plain() const { return m_plain + strip_terminal_codes(m_unstripped); }

}  // namespace nuvrel::test
