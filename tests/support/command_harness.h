#pragma once

#include "base/result.h"
#include "cli/command_tree.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "support/scoped_profile.h"

#include <boost/json/object.hpp>

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Runs the program's real command tree in process, with every tool call
/// answered from a table and everything printed captured:
///
///   CommandHarness h;
///   h.answer("list_themes", R"({"themes":[]})");
///   auto r = h.run({"-w", "W1", "theme", "list"});
///   EXPECT_EQ(r.out, "...");
///   EXPECT_EQ(h.calls(), ...);
///
/// Output is plain (no colour); standard input is what the run gives, never
/// the test's own.
namespace nuvrel::test {

/// One tool call a command made.
struct ToolCall {
  std::string tool;
  boost::json::object arguments;
  bool operator==(const ToolCall&) const = default;
};
/// Readable failures: "tool {arguments}".
void PrintTo(const ToolCall& call, std::ostream* os);

/// One tool answer of a case table: a text, or an error with that text.
struct HarnessAnswer {
  std::string tool;
  std::string text;
  bool is_error = false;
};

struct HarnessResult {
  std::string out;
  /// Parse errors and usage.
  std::string err;
  int exit_code = -1;
};

class CommandHarness {
 public:
  using Responder = std::function<base::Result<std::string>(const boost::json::object& arguments)>;

  CommandHarness();
  /// The tree as the program builds it to run this one command line (see
  /// run(), which adds `--no-color`): possibly a part of it.
  explicit CommandHarness(const std::vector<std::string>& command_line);
  ~CommandHarness();

  /// The tree the harness runs.
  cli::CommandTree& tree() { return *m_tree; }

  /// `tool` answers `text` (or fails with it). A tool without an answer
  /// fails with "unknown tool <name>".
  void answer(const std::string& tool, const std::string& text, bool is_error = false);
  /// `tool` answers whatever `responder` makes of the arguments.
  void answer_with(const std::string& tool, Responder responder);

  /// Runs `--no-color <args...>`; `input` is what the command can read as
  /// piped content (nothing: an empty pipe), `terminal_input` gives it a
  /// pseudo-terminal instead.
  HarnessResult run(std::vector<std::string> args, const std::string& input = {}, bool terminal_input = false);

  /// Every call made since construction, in order.
  const std::vector<ToolCall>& calls() const { return m_calls; }

 private:
  void build(const std::vector<std::string>* command_line);
  base::Result<std::string> call(std::string_view tool, const boost::json::object& arguments);

  testing::ScopedProfile m_profile{term::ColorProfile::plain};
  testing::CapturedOutput m_out;
  testing::CapturedOutput m_err;
  cli::GlobalOptions m_global;
  cli::HubOptions m_hub;
  cli::CommandDeps m_deps;
  std::unique_ptr<cli::CommandTree> m_tree;
  std::map<std::string, Responder, std::less<>> m_answers;
  std::vector<ToolCall> m_calls;
  std::size_t m_out_seen = 0;
  std::size_t m_err_seen = 0;
};

/// A command line, the answers, what it prints and sends.
struct HarnessCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<HarnessAnswer> answers;
  std::string out;
  int exit_code = 0;
  /// The calls the command must make, in order; not checked when absent.
  std::optional<std::vector<ToolCall>> calls{};
  /// Piped content for the command.
  std::string input{};
};

/// Runs each case in a fresh harness and compares output, status and calls.
void run_command_cases(const std::vector<HarnessCase>& cases);

}  // namespace nuvrel::test
