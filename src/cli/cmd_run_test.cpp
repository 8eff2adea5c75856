/*
 * Checks that the run command passes a script's output and exit status through. The table feeds
 * answers with and without an exit marker and compares output, status and, in some cases, the
 * script sent. Two further tests cover "-" at a terminal and the usage line.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

// The expected call; it holds the script after joining and trimming.
ToolCall bash(const std::string& script) { return {"bash", object{{"script", script}, {"workspace", "W1"}}}; }

TEST(RunCommand, OutputAndStatusPassThrough) {
  // With two markers the last gives the status, 4, and the first stays in the output. Statuses 256
  // and -1 do not fit 1 to 255 and become 1. The blank script is run without -w, so its message
  // shows that the script is checked before the workspace.
  run_command_cases({
      {"words joined, output gets a final line break", {"run", "-w", "W1", "ls", "/nuvrel"}, {{"bash", "a\nb"}},
       "a\nb\n", 0, std::vector<ToolCall>{bash("ls /nuvrel")}},
      {"output that ends in a line break is left alone", {"-w", "W1", "run", "ls"}, {{"bash", "a\n"}}, "a\n"},
      {"no output", {"-w", "W1", "run", "true"}, {{"bash", "(no output)"}}, "", 0},
      {"no output with a status", {"-w", "W1", "run", "false"}, {{"bash", "(no output)\n\nExit code: 1"}}, "", 1},
      {"the status of a failing script", {"-w", "W1", "run", "exit 2"}, {{"bash", "oops\n\nExit code: 2"}},
       "oops\n", 2},
      {"the last marker counts", {"-w", "W1", "run", "x"}, {{"bash", "a\n\nExit code: 3\n\nExit code: 4\n"}},
       "a\n\nExit code: 3\n", 4},
      {"a marker followed by words", {"-w", "W1", "run", "x"}, {{"bash", "out\n\nExit code: soon"}}, "out\n", 0},
      {"status 256 is a failure, not success", {"-w", "W1", "run", "x"}, {{"bash", "\n\nExit code: 256"}}, "", 1},
      {"a negative status is a failure", {"-w", "W1", "run", "x"}, {{"bash", "\n\nExit code: -1"}}, "", 1},
      {"status 255 passes", {"-w", "W1", "run", "x"}, {{"bash", "\n\nExit code: 255"}}, "", 255},
      {"--json changes nothing", {"-w", "W1", "--json", "run", "x"}, {{"bash", "{\"a\":1}"}}, "{\"a\":1}\n"},
      {"the script is trimmed", {"-w", "W1", "run", "  ls  "}, {{"bash", ""}}, "", 0,
       std::vector<ToolCall>{bash("ls")}},
      {"- reads piped text", {"-w", "W1", "run", "-"}, {{"bash", "x"}}, "x\n", 0,
       std::vector<ToolCall>{bash("ls /nuvrel")}, "  ls /nuvrel\n"},
      {"nothing piped to -", {"-w", "W1", "run", "-"}, {}, "  ✗ Empty script\n", 1, std::vector<ToolCall>{}},
      {"no script: nothing is read", {"run"}, {}, "  ✗ No script provided. Usage: nuvrel run \"ls /nuvrel\"\n", 1,
       std::vector<ToolCall>{}, "ls"},
      {"a blank script is refused before the workspace is resolved", {"run", " "}, {}, "  ✗ Empty script\n", 1,
       std::vector<ToolCall>{}},
      {"failure", {"-w", "W1", "run", "ls"}, {{"bash", "terminal not ready", true}}, "  ✗ terminal not ready\n", 1},
  });
}

TEST(RunCommand, DashAtATerminalDoesNotWait) {
  CommandHarness h;
  // No text is piped and input counts as a terminal, so "-" yields an empty script.
  const auto r = h.run({"-w", "W1", "run", "-"}, {}, /*terminal_input=*/true);
  EXPECT_EQ(r.out, "  ✗ Empty script\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(RunCommand, UsageLineHasNoFlagsSuffix) {
  CommandHarness h;
  const auto r = h.run({"run", "--help"});
  EXPECT_NE(r.out.find("nuvrel run [script]\n"), std::string::npos) << r.out;
  // The first check alone would not rule out a second usage line with the suffix.
  EXPECT_EQ(r.out.find("nuvrel run [script] [flags]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace nuvrel::test
