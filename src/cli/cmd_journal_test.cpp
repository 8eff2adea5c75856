/*
 * Runs complete journal command lines through the test harness, with scripted tool answers, and
 * compares the printed text, the exit code and the tool calls sent. A table of cases covers
 * showing, adding and navigating. A separate test covers input from a terminal, which the table's
 * piped text cannot stand for.
 */
#include "base/platform.h"
#include "support/command_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>

namespace nuvrel::test {
namespace {

using boost::json::object;

// Worked out here again because the command's own today() sits in an unnamed namespace; format and
// local time must match it.
std::string local_today() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = nuvrel::base::platform::local_time(now);
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

TEST(JournalCommands, ShowNavigateAndAdd) {
  const std::string today = local_today();
  // In a raw string \n stays two characters, so the JSON parser makes the line break. Two lines of
  // content show that the indent is applied to both.
  const std::string page = R"({"guid":"J1","name":"June 15","date":"2025-06-15","content_markdown":"# Day\n- a"})";
  // A row holds a name, the command line, the scripted answers, the expected output and, where
  // given, the exit code, the expected calls and piped text. The second row's page has an empty
  // name and no date, so its heading falls back to today. "not a page" cannot be parsed and is
  // printed as it came with exit code 0. An empty list of calls, as for `add` with nothing at all,
  // means that no tool may be called.
  run_command_cases({
      {"journal for a date", {"-w", "W1", "journal", "2025-06-15"}, {{"get_journal_page", page}},
       "\n  June 15  J1\n\n  # Day\n  - a\n\n", 0,
       std::vector<ToolCall>{
           {"get_journal_page", object{{"workspace", "W1"}, {"date", "2025-06-15"}, {"format", "markdown"}}}}},
      {"journal of today for a user", {"-w", "W1", "journal", "--user", "Ann"},
       {{"get_journal_page", R"({"guid":"J2","name":"","content_markdown":""})"}}, "\n  " + today + "  J2\n\n", 0,
       std::vector<ToolCall>{{"get_journal_page", object{{"workspace", "W1"},
                                                         {"date", today},
                                                         {"user", "Ann"},
                                                         {"format", "markdown"}}}}},
      {"a date of another form is passed on", {"-w", "W1", "journal", "15/06/2025"},
       {{"get_journal_page", "not a page"}}, "not a page\n", 0,
       std::vector<ToolCall>{
           {"get_journal_page", object{{"workspace", "W1"}, {"date", "15/06/2025"}, {"format", "markdown"}}}}},
      {"journal --json asks for the structured form", {"-w", "W1", "--json", "journal", "2025-06-15"},
       {{"get_journal_page", R"({"items":[]})"}}, "{\n  \"items\": []\n}\n", 0,
       std::vector<ToolCall>{
           {"get_journal_page", object{{"workspace", "W1"}, {"date", "2025-06-15"}, {"format", "structured"}}}}},
      {"journal failure", {"-w", "W1", "journal"}, {{"get_journal_page", "no journal", true}}, "  ✗ no journal\n", 1},
      {"add with a date and two words", {"-w", "W1", "journal", "add", "2025-06-15", "Met", "Ann"},
       {{"add_to_journal", "ok"}}, "  ✓ Added to journal for 2025-06-15\n\n", 0,
       std::vector<ToolCall>{
           {"add_to_journal", object{{"workspace", "W1"}, {"date", "2025-06-15"}, {"markdown", "Met Ann"}}}}},
      {"add with a date of another form: all words are content for today",
       {"-w", "W1", "journal", "add", "2025/06/15", "notes"}, {{"add_to_journal", "ok"}},
       "  ✓ Added to journal for " + today + "\n\n", 0,
       std::vector<ToolCall>{
           {"add_to_journal", object{{"workspace", "W1"}, {"date", today}, {"markdown", "2025/06/15 notes"}}}}},
      {"add with the date alone reads piped text", {"-w", "W1", "journal", "add", "2025-06-15"},
       {{"add_to_journal", "ok"}}, "  ✓ Added to journal for 2025-06-15\n\n", 0,
       std::vector<ToolCall>{
           {"add_to_journal", object{{"workspace", "W1"}, {"date", "2025-06-15"}, {"markdown", "piped\n"}}}},
       "piped\n"},
      {"add with nothing at all", {"-w", "W1", "journal", "add"}, {},
       "  ✗ No content provided. Pass as arguments or pipe via stdin.\n", 1, std::vector<ToolCall>{}},
      {"add --json", {"-w", "W1", "journal", "add", "x", "--json"}, {{"add_to_journal", R"({"ok":1})"}},
       "{\n  \"ok\": 1\n}\n"},
      {"navigate", {"-w", "W1", "journal", "navigate", "2025-06-15"}, {{"navigate_to_journal", "ok"}},
       "  ✓ Navigated to journal 2025-06-15\n\n", 0,
       std::vector<ToolCall>{{"navigate_to_journal", object{{"workspace", "W1"}, {"date", "2025-06-15"}}}}},
      {"navigate --json confirms with the date", {"-w", "W1", "--json", "journal", "navigate"},
       {{"navigate_to_journal", "ok"}}, "{\n  \"date\": \"" + today + "\",\n  \"navigated\": true\n}\n"},
  });
}

// With a terminal as input there is no text to collect, and the command has to report missing
// content with exit code 1 rather than wait for typing.
TEST(JournalCommands, AddAtATerminalDoesNotWait) {
  CommandHarness h;
  const auto r = h.run({"-w", "W1", "journal", "add"}, {}, /*terminal_input=*/true);
  EXPECT_EQ(r.out, "  ✗ No content provided. Pass as arguments or pipe via stdin.\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace nuvrel::test
