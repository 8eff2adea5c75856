/*
 * Checks config-directory lookup, terminal detection and password entry against real system
 * objects: environment variables, pipes and pseudo-terminals. Two small RAII helpers put the
 * environment back and close the terminal pair, so table rows do not affect one another. The
 * password test runs read_password on a second thread while the test thread plays the user: it
 * waits for the prompt, types into the master side, joins, and only then looks at the result, the
 * echo and the terminal settings.
 */
#include "base/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <poll.h>
#include <thread>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace nuvrel::base::platform {
namespace {

/// Sets (or unsets, for nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    // Copied into a string before the change below, since setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old) setenv(m_name, m_old->c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope; the tests pass string literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(UserConfigDir, PrefersAbsoluteXdgConfigHome) {
  const struct {
    std::optional<std::string> xdg, home;
    std::string expected;  // empty: an error
  } cases[] = {
      {"/x/config", "/home/u", "/x/config"},
      {std::nullopt, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"relative/config", "/home/u", "/home/u/.config"},
      {std::nullopt, std::nullopt, ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    const auto dir = user_config_dir();
    if (c.expected.empty()) {
      // The streamed operand is evaluated only when the assertion fails, so *dir is not read while
      // dir holds an error.
      ASSERT_FALSE(dir) << *dir;
      EXPECT_EQ(dir.error().message, "neither $XDG_CONFIG_HOME nor $HOME are defined");
    } else {
      ASSERT_TRUE(dir) << dir.error().message;
      EXPECT_EQ(*dir, c.expected);
    }
  }
}

/// A pseudo-terminal pair: the program side reads from `slave`, the test
/// types into `master`.
struct Pty {
  // EXPECT rather than ASSERT, because ASSERT macros return from the function and cannot be used
  // in a constructor.
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  void type(std::string_view keys) const { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  int master = -1;
  int slave = -1;
};

TEST(IsTerminal, TellsTerminalsFromPipes) {
  Pty pty;
  EXPECT_TRUE(is_terminal(pty.slave));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(is_terminal(fds[0]));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(is_terminal(-1));
}

/// Whether `fd` has bytes to read within `ms` milliseconds.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // One descriptor is polled, so 1 means it has an event; a timeout (0) and a failure (-1) both
  // count as not readable.
  return poll(&p, 1, ms) == 1;
}

// Does a single read of at most 256 bytes and blocks while an open pipe is empty; end of file and
// errors both give an empty string.
std::string read_some(int fd) {
  char buf[256];
  const ssize_t n = read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(ReadPassword, ReadsOneLineWithoutEchoAndRestoresTheTerminal) {
  // The literals are split after \x7f where the next letter is a hex digit: "\x7fc" would be taken
  // as one escape.
  const struct {
    const char* name;
    std::string_view keys;
    std::string expected;  // with `cancelled`: the error message
    bool cancelled;
  } cases[] = {
      {"plain line", "s3cret\n", "s3cret", false},
      {"carriage return ends the line", "s3cret\r", "s3cret", false},
      {"inner spaces kept", " a b \n", " a b ", false},
      {"erase key", "abX\x7f" "c\n", "abc", false},
      {"erase removes a whole UTF-8 character", "p\u00e9\x7f" "e\n", "pe", false},
      {"kill key clears the line", "wrong\x15right\n", "right", false},
      {"empty line", "\n", "", false},
      {"interrupt cancels", "abc\x03", "password entry cancelled", true},
      {"end of input on an empty line", "\x04", "read password: end of input", true},
  };
  for (const auto& c : cases) {
    Pty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    std::FILE* out = fdopen(out_pipe[1], "w");
    // Written by the reader thread and read here only after join(), so it needs no lock.
    Result<std::string> got;
    std::thread reader([&] { got = read_password(pty.slave, out, "Password: "); });
    // Type only once the prompt shows, as a user would.
    ASSERT_TRUE(readable(out_pipe[0], 5000)) << c.name;
    EXPECT_EQ(read_some(out_pipe[0]), "Password: ") << c.name;
    pty.type(c.keys);
    reader.join();
    if (c.cancelled) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.expected) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.expected) << c.name;
    }
    // Echoed keys would come back as output on the master side; the 50 ms wait gives a late echo
    // time to arrive.
    EXPECT_FALSE(readable(pty.master, 50)) << c.name << ": typed keys were echoed";
    EXPECT_EQ(read_some(out_pipe[0]), "\n") << c.name << ": the prompt's line is ended";
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    // c_lflag holds the echo, line-editing and signal-key switches.
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.name << ": terminal settings restored";
    // Also closes out_pipe[1], which the stream took over in fdopen; only the read end is left to
    // close.
    std::fclose(out);
    close(out_pipe[0]);
  }
}

TEST(ReadPassword, RefusesWhenInputIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A complete line is already waiting, so the refusal below cannot come from a lack of input.
  ASSERT_EQ(write(fds[1], "x\n", 2), 2);
  std::FILE* out = std::tmpfile();
  const auto got = read_password(fds[0], out, "Password: ");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "cannot read a password: standard input is not a terminal");
  EXPECT_EQ(std::ftell(out), 0) << "no prompt without a console";
  std::fclose(out);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace nuvrel::base::platform
