// line, task, journal, search, property, plugin, theme and run run as the
// real binary against a real hub and a fake browser tab: the wiring of each
// group (its layouts and messages are tested in process beside the code).

#include "e2e/client_env.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

// Each row gives a name, the arguments, the tool answers of the fake tab, the expected output and,
// where it is not 0, the exit code. A tool answer marked as an error becomes a ✗ line and exit
// code 1. For run, the "Exit code: 1" trailer in the tool's text is cut from the output and
// becomes the exit code of the process, while the "(no output)" marker prints nothing.
TEST(ContentCommands, EachGroupThroughTheHub) {
  run_cases({
      {"line edit", {"-w", "W1", "line", "edit", "L1", "--content", "Hi"}, {{"update_line_item", "ok"}},
       "  ✓ Updated lineitem L1\n\n"},
      {"task flag", {"-w", "W1", "task", "flag", "L1", "started"}, {{"set_task_status", "ok"}},
       "  ✓ Set L1 → started\n\n"},
      {"line done, refused", {"-w", "W1", "line", "done", "L9"}, {{"set_task_status", "no such line item", true}},
       "  ✗ no such line item\n", 1},
      {"journal", {"-w", "W1", "journal", "2025-06-15"},
       {{"get_journal_page", R"({"guid":"J1","name":"Sunday","content_markdown":"- walk"})"}},
       "\n  Sunday  J1\n\n  - walk\n\n"},
      {"search", {"-w", "W1", "search", "walk"},
       {{"search", R"({"pages":[{"record_guid":"J1","record_name":"Sunday","items":[{"guid":"L1","type":"task","text":"walk"}]}]})"}},
       "\n  Search: \"walk\"\n\n  Sunday  J1\n"
       "  GUID  Type  Text  \n"
       "  ────  ────  ────  \n"
       "  L1    task  walk  \n"
       "\n  1 items across 1 pages\n\n"},
      {"property get", {"-w", "W1", "property", "get", "P1"},
       {{"get_record_properties", R"({"properties":{"Count":{"value":1500000}}})"}},
       "\n  Count                1.5e+06\n\n"},
      {"plugin list", {"-w", "W1", "plugin", "list"}, {{"list_plugins", R"({"global_plugins":[]})"}},
       "\n  Plugins\n\n  (none)\n\n"},
      {"theme set", {"-w", "W1", "theme", "set", "Solarized", "Dark"}, {{"set_theme", "ok"}},
       "  ✓ Theme set to Solarized Dark\n\n"},
      {"run with a failing script", {"run", "-w", "W1", "cat /nope"},
       {{"bash", "cat: /nope: No such file or directory\n\nExit code: 1"}},
       "cat: /nope: No such file or directory\n", 1},
      {"run with no output", {"-w", "W1", "run", "true"}, {{"bash", "(no output)"}}, ""},
  });
}

TEST(ContentCommands, PipedContentAndArgumentsSent) {
  // One environment serves all the runs below, so the tab collects their calls and the checks at
  // the end can compare complete lists in order.
  ClientEnv env;
  env.answer("add_to_journal", "ok");
  env.answer("bash", "done\n\nExit code: 3");
  env.answer("update_plugin_css", R"({"previous_css":"a{}"})");
  env.answer("update_record_property", "ok");

  RunOptions piped;
  piped.stdin_text = "# Notes\n";
  EXPECT_EQ(env.run({"-w", "W1", "journal", "add", "2025-06-15"}, piped).out,
            "  ✓ Added to journal for 2025-06-15\n\n");
  // Bytes as piped on every system: no line endings rewritten, and a
  // Ctrl-Z byte is content, not the end of it.
  const std::string crlf = "one\r\ntwo \x1a three\r\n";
  piped.stdin_text = crlf;
  // Only the exit code is checked here; whether the bytes survived shows in the recorded calls,
  // where the second journal entry must equal the piped string.
  EXPECT_EQ(env.run({"-w", "W1", "journal", "add", "2025-06-16"}, piped).exit_code, 0);
  // The dash makes run take its script from standard input. The final newline is dropped on the
  // way: "ls /nuvrel\n" reaches the tool as "ls /nuvrel", whereas journal content keeps its
  // newline.
  piped.stdin_text = "ls /nuvrel\n";
  const auto run = env.run({"-w", "W1", "run", "-"}, piped);
  EXPECT_EQ(run.out, "done\n");
  // The 3 comes from the last line of the tool's text, which is why that line is missing from the
  // output above.
  EXPECT_EQ(run.exit_code, 3);
  piped.stdin_text = "b{}";
  // The old stylesheet comes from previous_css in the answer and is shown before the confirmation,
  // so the user can still copy what was replaced.
  EXPECT_EQ(env.run({"-w", "W1", "plugin", "update", "css", "Clock"}, piped).out,
            "\n  Previous value:\na{}\n\n  ✓ Updated CSS for Clock\n\n");
  // One malformed pair does not stop the others: Priority is set and sent, Broken is reported
  // without a call, and the exit code is still 1.
  const auto set = env.run({"-w", "W1", "property", "set", "P", "Priority=1", "Broken"});
  EXPECT_EQ(set.out, "  ✓ Set Priority\n  ✗ Invalid format: \"Broken\" (expected Key=Value)\n\n");
  EXPECT_EQ(set.exit_code, 1);

  // Comparing the whole list also proves that no extra call was made.
  EXPECT_EQ(env.calls("add_to_journal"),
            (std::vector<object>{{{"workspace", "W1"}, {"date", "2025-06-15"}, {"markdown", "# Notes\n"}},
                                 {{"workspace", "W1"}, {"date", "2025-06-16"}, {"markdown", crlf}}}));
  EXPECT_EQ(env.calls("bash"), (std::vector<object>{{{"script", "ls /nuvrel"}, {"workspace", "W1"}}}));
  EXPECT_EQ(env.calls("update_plugin_css"),
            (std::vector<object>{{{"workspace", "W1"}, {"plugin", "Clock"}, {"css", "b{}"}}}));
  // The value goes as the string it was typed as.
  EXPECT_EQ(env.calls("update_record_property"),
            (std::vector<object>{{{"workspace", "W1"}, {"record", "P"}, {"property", "Priority"}, {"value", "1"}}}));
}

TEST(ContentCommands, HelpListsTheWholeTree) {
  const auto r = run_binary({"--no-color", "help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* name : {"line", "task", "journal", "search", "property", "plugin", "theme", "run", "page",
                           "collection", "workspace", "status", "use", "context", "export", "stdio",
                           "version", "mcp"}) {
    // The line break, two spaces and trailing space tie the match to the name column of a list.
    // Without them "line" would already be found in "command-line" in the introduction.
    EXPECT_NE(r.out.find("\n  " + std::string(name) + " "), std::string::npos) << name << "\n" << r.out;
  }
}

// No hub is started for these runs: both expected messages concern the input, not the connection.
// With the dash, standard input was asked for explicitly, so failing to read it is an error with
// its cause.
TEST(ContentCommands, RunDashWithStandardInputClosedNamesTheCause) {
  RunOptions closed;
  closed.stdin_closed = true;
  const auto run = run_binary({"-w", "W1", "run", "-"}, closed);
  EXPECT_EQ(run.out, "  ✗ Failed to read stdin: read /dev/stdin: bad file descriptor\n");
  EXPECT_EQ(run.exit_code, 1);
  // Content that may come as arguments or from standard input is simply
  // not there.
  const auto add = run_binary({"-w", "W1", "page", "add", "P1"}, closed);
  // Here standard input is just one possible source, so a closed one counts as no content, and the
  // message names both ways to supply it.
  EXPECT_EQ(add.out, "  ✗ No content provided. Pass as arguments or pipe via stdin.\n");
  EXPECT_EQ(add.exit_code, 1);
}

}  // namespace
}  // namespace nuvrel::test
