/*
 * Runs the line and task commands from their command line words, with scripted answers in place of
 * the browser app, and compares what is printed, the exit code and the tool calls sent. The first
 * test is a table of cases handed to run_command_cases, with line() building the expected
 * arguments. The second drives one harness by hand through help and a wrong word count, which must
 * end without a tool call.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

// Expected arguments of a call: W1 and L1 match the `-w W1` and the GUID in the rows, and `more`
// holds what the command adds. Plain line() thus states that no change was sent, as for a negative
// heading size or a move without options.
object line(object more = {}) {
  object arguments{{"workspace", "W1"}, {"line_item", "L1"}};
  for (const auto& m : more) arguments[m.key()] = m.value();
  return arguments;
}

TEST(LineCommands, ArgumentsMessagesAndJson) {
  // A row reads: name, command words, scripted answers by tool, expected output, exit code,
  // expected calls. An empty call list demands that nothing was sent, as for an edit with nothing
  // to change. The `true` in the refused flag's answer makes it an error, hence the ✗ line and
  // exit code 1. Rows through `lineitem` and `lines` cover the aliases as well.
  run_command_cases({
      {"edit with content", {"-w", "W1", "line", "edit", "L1", "--content", "Hello"}, {{"update_line_item", "ok"}},
       "  ✓ Updated lineitem L1\n\n", 0, std::vector<ToolCall>{{"update_line_item", line({{"content", "Hello"}})}}},
      {"edit with only a heading size", {"-w", "W1", "lineitem", "edit", "L1", "--heading-size", "2"},
       {{"update_line_item", "ok"}}, "  ✓ Updated lineitem L1\n\n", 0,
       std::vector<ToolCall>{{"update_line_item", line({{"heading_size", 2}})}}},
      {"edit with every option", {"-w", "W1", "line", "edit", "L1", "--content", "T", "--banner-style", "outline",
                                  "--heading-size", "1"},
       {{"update_line_item", "ok"}}, "  ✓ Updated lineitem L1\n\n", 0,
       std::vector<ToolCall>{
           {"update_line_item", line({{"content", "T"}, {"banner_style", "outline"}, {"heading_size", 1}})}}},
      {"edit with a negative size passes the check but sends no change",
       {"-w", "W1", "line", "edit", "L1", "--heading-size", "-1"}, {{"update_line_item", "ok"}},
       "  ✓ Updated lineitem L1\n\n", 0, std::vector<ToolCall>{{"update_line_item", line()}}},
      {"edit with nothing to change", {"-w", "W1", "line", "edit", "L1", "--content", ""}, {},
       "  ✗ --content, --banner-style, or --heading-size is required\n", 1, std::vector<ToolCall>{}},
      {"edit --json prints the answer", {"-w", "W1", "line", "edit", "L1", "--content", "x", "--json"},
       {{"update_line_item", R"({"updated":true})"}}, "{\n  \"updated\": true\n}\n"},
      {"delete", {"-w", "W1", "lines", "delete", "L1"}, {{"trash_line_item", "ok"}}, "  ✓ Deleted lineitem L1\n\n", 0,
       std::vector<ToolCall>{{"trash_line_item", line()}}},
      {"move under a parent sends new_parent", {"-w", "W1", "line", "move", "L1", "--parent", "P"},
       {{"move_line_item", "ok"}}, "  ✓ Moved lineitem L1\n\n", 0,
       std::vector<ToolCall>{{"move_line_item", line({{"new_parent", "P"}})}}},
      {"move after", {"-w", "W1", "line", "move", "L1", "--after", "L0"}, {{"move_line_item", "ok"}},
       "  ✓ Moved lineitem L1\n\n", 0, std::vector<ToolCall>{{"move_line_item", line({{"after", "L0"}})}}},
      {"move with neither option", {"-w", "W1", "line", "move", "L1"}, {{"move_line_item", "ok"}},
       "  ✓ Moved lineitem L1\n\n", 0, std::vector<ToolCall>{{"move_line_item", line()}}},
      {"flag", {"-w", "W1", "line", "flag", "L1", "none"}, {{"set_task_status", "ok"}}, "  ✓ Set L1 → none\n\n", 0,
       std::vector<ToolCall>{{"set_task_status", line({{"status", "none"}})}}},
      {"flag refused by the browser app", {"-w", "W1", "line", "flag", "L1", "sideways"},
       {{"set_task_status", "invalid status: sideways", true}}, "  ✗ invalid status: sideways\n", 1},
      {"done", {"-w", "W1", "line", "done", "L1"}, {{"set_task_status", "ok"}}, "  ✓ Marked L1 as done\n\n", 0,
       std::vector<ToolCall>{{"set_task_status", line({{"status", "done"}})}}},
      {"task done is line done", {"-w", "W1", "task", "done", "L1"}, {{"set_task_status", "ok"}},
       "  ✓ Marked L1 as done\n\n", 0, std::vector<ToolCall>{{"set_task_status", line({{"status", "done"}})}}},
      {"task flag is line flag", {"-w", "W1", "task", "flag", "L1", "starred"}, {{"set_task_status", "ok"}},
       "  ✓ Set L1 → starred\n\n", 0, std::vector<ToolCall>{{"set_task_status", line({{"status", "starred"}})}}},
      {"task done --json", {"-w", "W1", "task", "done", "L1", "--json"}, {{"set_task_status", "done"}}, "done\n"},
  });
}

TEST(LineCommands, GroupsPrintHelpAndWrongCountsAreRefused) {
  CommandHarness h;
  // Neither group has an action of its own, so naming it alone must print its help and succeed.
  // Both contain a `done` subcommand, which makes that word a fit sign for either.
  for (const char* group : {"line", "task"}) {
    const auto r = h.run({"-w", "W1", group});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("done"), std::string::npos) << r.out;
  }
  // The flag is left out, so one word arrives where two are due. Only the start of the error
  // output is compared, which leaves the text after it free to change.
  const auto one = h.run({"-w", "W1", "task", "flag", "L1"});
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_TRUE(one.err.starts_with("Error: accepts 2 arg(s), received 1\n")) << one.err;
  // Help must work without `-w` and without the two words, and must open with the long text rather
  // than the short help.
  const auto help = h.run({"task", "flag", "--help"});
  EXPECT_TRUE(help.out.starts_with("Set a task flag on a lineitem.\n\nAvailable flags: done, started, blocked, "
                                   "important, discuss, alert, starred, canceled, or none (to clear).\n"))
      << help.out;
  // Checked last, after the runs above, since help and a wrong count must be settled before the
  // browser app is asked.
  EXPECT_TRUE(h.calls().empty());
}

}  // namespace
}  // namespace nuvrel::test
