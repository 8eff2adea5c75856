/*
 * Runs command lines against the command tree inside the test process, with tool calls and input
 * replaced. build() points the tree's tool caller at call(), which records each call and looks up
 * the responder that answer() or answer_with() stored. run() supplies a pipe or pseudo-terminal as
 * input, runs the tree and returns only what that run printed. Answers must be registered before
 * the run that needs them, and recorded calls add up over all runs of one harness.
 */
#include "support/command_harness.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace nuvrel::test {

namespace {

/// A descriptor closed with its owner.
struct Fd {
  // Hand this type on by reference: a copy would close the same descriptor a second time.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

/// The read end of a pipe that holds `text` and is then closed.
void fill_pipe(const std::string& text, Fd& read_end) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Given to the owner at once, so the read end is closed even when a write below throws.
  read_end.fd = fds[0];
  // Closes on return, which is what gives the reader an end of input after the text, or
  // immediately when the text is empty.
  Fd write_end{fds[1]};
  // Test inputs are small: they fit the pipe's buffer without a reader.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(write_end.fd, text.data() + done, text.size() - done);
    if (n <= 0) throw std::runtime_error("write to pipe failed");
    done += static_cast<std::size_t>(n);
  }
}

/// The terminal side of a fresh pseudo-terminal; `master` keeps it open.
void open_terminal(Fd& master, Fd& terminal) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  master.fd = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  terminal.fd = ::open(::ptsname(master.fd), O_RDWR | O_NOCTTY);
  if (terminal.fd < 0) throw std::runtime_error("cannot open the pseudo-terminal");
}

}  // namespace

void PrintTo(const ToolCall& call, std::ostream* os) { *os << call.tool << " " << boost::json::serialize(call.arguments); }

CommandHarness::CommandHarness()
    : m_deps{m_global, m_hub, [] { throw std::logic_error("the harness starts no hub"); }} {
  build(nullptr);
}

CommandHarness::CommandHarness(const std::vector<std::string>& command_line)
    : m_deps{m_global, m_hub, [] { throw std::logic_error("the harness starts no hub"); }} {
  build(&command_line);
}

// A null command line builds the whole tree. Otherwise the tree is built from the same arguments
// that run() will pass, including the leading --no-color.
void CommandHarness::build(const std::vector<std::string>* command_line) {
  m_deps.tool_caller = [this](int, std::string_view tool, const boost::json::object& arguments) {
    return call(tool, arguments);
  };
  m_deps.out = m_out.file();
  if (command_line) {
    std::vector<std::string> args{"--no-color"};
    args.insert(args.end(), command_line->begin(), command_line->end());
    m_tree = cli::build_command_tree(m_deps, args);
  } else {
    m_tree = cli::build_command_tree(m_deps);
  }
  m_tree->set_output(m_out.file(), m_err.file(), false);
}

CommandHarness::~CommandHarness() = default;

void CommandHarness::answer(const std::string& tool, const std::string& text, bool is_error) {
  // The text is captured by value because the responder is kept in m_answers after the caller's
  // string may be gone.
  answer_with(tool, [text, is_error](const boost::json::object&) -> base::Result<std::string> {
    if (is_error) return base::fail(text);
    return text;
  });
}

void CommandHarness::answer_with(const std::string& tool, Responder responder) {
  // A second answer for the same tool replaces the first, so a test can change an answer between
  // runs.
  m_answers[tool] = std::move(responder);
}

base::Result<std::string> CommandHarness::call(std::string_view tool, const boost::json::object& arguments) {
  // Recorded before the lookup, so a call to a tool without an answer still appears in calls().
  m_calls.push_back({std::string(tool), arguments});
  const auto it = m_answers.find(tool);
  if (it == m_answers.end()) return base::fail("unknown tool " + std::string(tool));
  return it->second(arguments);
}

HarnessResult CommandHarness::run(std::vector<std::string> args, const std::string& input, bool terminal_input) {
  Fd input_fd, master;
  // With a terminal the `input` text is not used. `master` has to stay in scope during the run,
  // since closing it would hang up the terminal side.
  if (terminal_input) {
    open_terminal(master, input_fd);
  } else {
    fill_pipe(input, input_fd);
  }
  m_deps.input_fd = input_fd.fd;
  args.insert(args.begin(), "--no-color");
  HarnessResult result;
  result.exit_code = m_tree->run(args);
  // The descriptor is closed when this function returns, so its number must not stay in m_deps.
  m_deps.input_fd = -1;
  const std::string out = m_out.text();
  const std::string err = m_err.text();
  // The captures grow over the harness's life. If the first run printed 10 bytes, m_out_seen is 10
  // and the second run's result starts at byte 10.
  result.out = out.substr(m_out_seen);
  result.err = err.substr(m_err_seen);
  m_out_seen = out.size();
  m_err_seen = err.size();
  return result;
}

void run_command_cases(const std::vector<HarnessCase>& cases) {
  for (const auto& c : cases) {
    // Adds the case's name to any failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    CommandHarness h;
    for (const auto& a : c.answers) h.answer(a.tool, a.text, a.is_error);
    const auto r = h.run(c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Each case in the table must leave standard error empty, so a command line that prints usage
    // or a parse error there does not fit it.
    EXPECT_EQ(r.err, "");
    // An absent list skips the check, while an empty one demands that no call was made.
    if (c.calls) {
      EXPECT_EQ(h.calls(), *c.calls);
    }
  }
}

}  // namespace nuvrel::test
