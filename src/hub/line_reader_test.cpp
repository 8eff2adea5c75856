/*
 * Runs LineReader against real descriptors and compares the lines and the error it gives with a
 * table of cases. Each case goes through read_all(), where a thread writes the input into a pipe
 * while the test's own thread calls next() until it yields nothing or fails. A separate test
 * covers a descriptor that cannot be read.
 */
#include "hub/line_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace nuvrel::hub {
namespace {

// Both members can be filled: lines read before a failure are kept beside its message.
struct Outcome {
  std::vector<std::string> lines;
  std::string error;  // empty when the input ended normally
};

/// Feeds `input` through a real pipe from a writer thread, so that lines
/// arrive in pieces as they would from a client.
Outcome read_all(const std::string& input, std::size_t max_line, std::size_t initial) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&input, fd = fds[1]] {
    std::size_t done = 0;
    while (done < input.size()) {
      // At most 7000 bytes go into one write, and a short write continues from where it stopped.
      const ssize_t n = ::write(fd, input.data() + done, std::min<std::size_t>(input.size() - done, 7000));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  LineReader reader(fds[0], max_line, initial);
  Outcome out;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      out.error = line.error().message;
      // Done for good after a failure.
      auto after = reader.next();
      EXPECT_TRUE(after && !*after);
      break;
    }
    if (!*line) break;
    out.lines.push_back(**line);
  }
  ::close(fds[0]);
  // The thread holds a reference to the caller's input, so it must end before this function
  // returns.
  writer.join();
  return out;
}

TEST(LineReader, SplitsLinesAsTheTransportDefinesThem) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t max_line;
    std::size_t initial;
    std::vector<std::string> lines;
    std::string error;
  };
  // Exactly the limit of its case: from 1024 bytes the buffer doubles to 65536 and is then capped
  // at 100001, enough for the line and its line feed.
  const std::string long_line(100'000, 'x');
  const std::vector<Case> cases = {
      {"empty input", "", 100, 16, {}, ""},
      {"line feeds", "a\nbc\n", 100, 16, {"a", "bc"}, ""},
      {"last line without line feed", "a\nbc", 100, 16, {"a", "bc"}, ""},
      {"one carriage return dropped", "a\r\nb\r\r\nc\r", 100, 16, {"a", "b\r", "c"}, ""},
      {"empty lines kept for the caller", "\n\r\n\n", 100, 16, {"", "", ""}, ""},
      {"buffer grows from one byte", "hello world\nsecond line\n", 100, 1, {"hello world", "second line"}, ""},
      {"line of exactly the limit", "abc\nabc", 3, 1, {"abc", "abc"}, ""},
      {"line past the limit", "ab\nabcd\nx\n", 3, 1, {"ab"}, "line longer than 3 bytes"},
      {"carriage return counts", "abc\r\n", 3, 1, {}, "line longer than 3 bytes"},
      {"unterminated line past the limit", "abcd", 3, 2, {}, "line longer than 3 bytes"},
      {"long lines in small pieces", long_line + "\n" + long_line, 100'000, 1024, {long_line, long_line}, ""},
      {"binary bytes pass", std::string("\0\xff\n", 3), 10, 4, {std::string("\0\xff", 2)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = read_all(c.input, c.max_line, c.initial);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.error, c.error);
  }
}

TEST(LineReader, ReportsReadErrors) {
  // Nothing is buffered yet, so the first next() goes straight to a read, and its error comes back
  // unchanged.
  LineReader reader(-1);
  auto line = reader.next();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message, "bad file descriptor");
}

}  // namespace
}  // namespace nuvrel::hub
