// page commands run as the real binary against a real hub and a fake tab.

#include "e2e/client_env.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

// Pins down what the page commands print, the exit code they return and the tool calls they send
// to the tab. Layouts gives run_cases() a table of command lines, canned tool answers and exact
// output. Several commands have a row with a JSON answer and one without, because they pick fields
// out of JSON and otherwise print the text as it came. The tests on sent arguments use ClientEnv:
// answers are registered first, then commands run, and calls() returns the arguments the tab
// received for one tool, in order.
TEST(PageCommands, Layouts) {
  // P2's empty name brings out the "(untitled)" placeholder, which also sets the column width: it
  // has 10 characters, so the rule is 10 long and "Plan" is padded by 6.
  const std::string records = R"({"records":[{"guid":"P1","name":"Plan"},{"guid":"P2","name":""}]})";
  // Shared by `page list` and the bare `pages`, which must print the same bytes, trailing spaces
  // included.
  const std::string records_out =
      "\n  Pages\n\n"
      "  Title       GUID  \n"
      "  ──────────  ────  \n"
      "  Plan        P1    \n"
      "  (untitled)  P2    \n"
      "\n  2 pages\n\n";
  // A trailing 1 is the expected exit code, and `true` after a canned answer marks it as a tool
  // error. With --json, keys come out sorted: {"b":1,"a":[]} prints "a" first. `page navigate
  // --json` ignores the tool's "ok" and prints an object of its own, so a quote in the GUID has to
  // be escaped there.
  run_cases({
      {"page list", {"-w", "W1", "-c", "C1", "page", "list"}, {{"list_records", records}}, records_out},
      {"page alone lists", {"-w", "W1", "-c", "C1", "pages"}, {{"list_records", records}}, records_out},
      {"page list, empty", {"-w", "W1", "-c", "C1", "page"}, {{"list_records", R"({"records":[]})"}},
       "\n  Pages\n\n  (none)\n\n  0 pages\n\n"},
      {"page list, answer not JSON", {"-w", "W1", "-c", "C1", "page"}, {{"list_records", "nothing here"}},
       "nothing here\n"},
      {"page without a collection", {"-w", "W1", "page"}, {},
       "  ✗ --collection / -c is required, or use 'nuvrel use collection <name>'\n", 1},
      {"page show prints the text as it came", {"-w", "W1", "page", "show", "P1"},
       {{"get_record", "# Plan\n\n- a"}}, "# Plan\n\n- a\n"},
      {"page show --json re-indents", {"-w", "W1", "page", "show", "P1", "--json"},
       {{"get_record", R"({"b":1,"a":[]})"}}, "{\n  \"a\": [],\n  \"b\": 1\n}\n"},
      {"page create", {"-w", "W1", "-c", "C1", "page", "create", "My", "Page"},
       {{"create_record", R"({"guid":"P3"})"}}, "  ✓ Created page My Page P3\n\n"},
      {"page create, answer not JSON", {"-w", "W1", "-c", "C1", "page", "create", "X"},
       {{"create_record", "made"}}, "  ✓ made\n\n"},
      {"page insert", {"-w", "W1", "page", "insert", "P1", "--type", "hr"},
       {{"create_line_item", R"({"guid":"L1"})"}}, "  ✓ Inserted hr lineitem L1\n\n"},
      {"page insert, answer not JSON", {"-w", "W1", "page", "insert", "P1", "--content", "x"},
       {{"create_line_item", "inserted"}}, "  ✓ inserted\n\n"},
      {"page insert, tool error", {"-w", "W1", "page", "insert", "P1"},
       {{"create_line_item", "record not found", true}}, "  ✗ record not found\n", 1},
      {"page add", {"-w", "W1", "page", "add", "P1", "# New"}, {{"insert_markdown", "ok"}},
       "  ✓ Content appended\n\n"},
      {"page add --json", {"-w", "W1", "page", "add", "P1", "x", "--json"}, {{"insert_markdown", R"({"ok":true})"}},
       "{\n  \"ok\": true\n}\n"},
      {"page add with nothing", {"-w", "W1", "page", "add", "P1"}, {},
       "  ✗ No content provided. Pass as arguments or pipe via stdin.\n", 1},
      {"page navigate", {"-w", "W1", "page", "navigate", "P1"}, {{"navigate_to_record", "ok"}},
       "  ✓ Navigated to P1\n\n"},
      {"page navigate --json with a quote", {"-w", "W1", "--json", "page", "navigate", "a\"b"},
       {{"navigate_to_record", "ok"}}, "{\n  \"guid\": \"a\\\"b\",\n  \"navigated\": true\n}\n"},
      {"page trash", {"-w", "W1", "page", "trash", "P1"}, {{"trash_record", "ok"}}, "  ✓ Trashed P1\n\n"},
      {"page untrash", {"-w", "W1", "page", "untrash", "P1"}, {{"untrash_record", "ok"}}, "  ✓ Restored P1\n\n"},
      {"page untrash --json", {"-w", "W1", "page", "untrash", "P1", "--json"}, {{"untrash_record", "restored"}},
       "restored\n"},
      {"page move without --to", {"-w", "W1", "page", "move", "nope"}, {}, "  ✗ --to is required (target collection name or GUID)\n", 1},
  });
}

// The refusal goes by the exact type name: ArgumentsSent below sends "Block" with content, and
// that call goes through.
TEST(PageCommands, InsertRefusesContentForContainersWithoutCalling) {
  // No hub at all: the refusal comes before any call.
  const std::string port = std::to_string(unused_port());
  struct Case {
    std::string type;
    std::string message;
  };
  const Case cases[] = {
      {"block", "--content cannot be used with --type block. A block is a container; add child lineitems using its GUID as --parent."},
      {"hr", "--content cannot be used with --type hr. A horizontal rule has no content."},
  };
  for (const auto& c : cases) {
    // The output is compared byte for byte, so colour codes have to be off.
    const auto r = run_binary({"--no-color", "-p", port, "page", "insert", "P1", "--type", c.type, "--content", "x"});
    EXPECT_EQ(r.out, "  ✗ " + c.message + "\n");
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST(PageCommands, ArgumentsSent) {
  ClientEnv env;
  env.answer("list_records", R"({"records":[]})");
  env.answer("create_line_item", R"({"guid":"L"})");
  env.answer("get_record", "{}");
  // 0 and -3 mean no limit and leave the field out, 5 is sent as it is, and 2147483648, one more
  // than a signed 32-bit integer holds, must arrive without wrapping.
  for (const char* limit : {"0", "-3", "5", "2147483648"}) env.run({"-w", "W1", "-c", "C1", "page", "list", "--limit", limit});
  env.run({"-w", "W1", "page", "insert", "P1", "--type", "hr"});
  env.run({"-w", "W1", "page", "insert", "P1", "--type", "Block", "--content", "x"});
  // An empty type is sent as "text", and the heading size of -1 is left out.
  env.run({"-w", "W1", "page", "insert", "P1", "--type", "", "--heading-size", "-1"});
  // Sets the optional fields together, to show that --banner-style and --heading-size arrive as
  // banner_style and heading_size, the latter as a number.
  env.run({"-w", "W1", "page", "insert", "P1", "--type", "heading", "--heading-size", "3", "--content", "T", "--after",
           "L0", "--parent", "B", "--banner-style", "outline"});
  env.run({"-w", "W1", "page", "show", "P1"});
  // --json changes the request as well as the printing: it adds format "structured", which the
  // plain call before it does not send.
  env.run({"-w", "W1", "page", "show", "P1", "--json"});

  const object base{{"workspace", "W1"}, {"collection", "C1"}};
  object limited = base;
  limited["limit"] = 5;
  object past_32_bits = base;
  past_32_bits["limit"] = std::int64_t{2147483648};
  // Whole lists are compared, so the order of calls counts and a stray field fails the test. The
  // order of keys within an object does not matter to Boost.JSON's comparison.
  EXPECT_EQ(env.calls("list_records"), (std::vector<object>{base, base, limited, past_32_bits}));
  EXPECT_EQ(env.calls("create_line_item"),
            (std::vector<object>{
                {{"workspace", "W1"}, {"record", "P1"}, {"type", "hr"}},
                {{"workspace", "W1"}, {"record", "P1"}, {"type", "Block"}, {"content", "x"}},
                {{"workspace", "W1"}, {"record", "P1"}, {"type", "text"}},
                {{"workspace", "W1"}, {"record", "P1"}, {"type", "heading"}, {"content", "T"}, {"after", "L0"},
                 {"parent", "B"}, {"banner_style", "outline"}, {"heading_size", 3}},
            }));
  EXPECT_EQ(env.calls("get_record"),
            (std::vector<object>{{{"workspace", "W1"}, {"record", "P1"}},
                                 {{"workspace", "W1"}, {"record", "P1"}, {"format", "structured"}}}));
}

TEST(PageCommands, AddTakesArgumentsAsLinesOrPipedText) {
  ClientEnv env;
  env.answer("insert_markdown", "ok");
  EXPECT_EQ(env.run({"-w", "W1", "page", "add", "P1", "# New Section", "Some text"}).exit_code, 0);
  // Standard input supplies the text here because no content follows the GUID.
  RunOptions piped;
  piped.stdin_text = "# Piped\n\nbody\n";
  EXPECT_EQ(env.run({"-w", "W1", "page", "add", "P1"}, piped).exit_code, 0);
  const auto calls = env.calls("insert_markdown");
  ASSERT_EQ(calls.size(), 2u);
  // Separate arguments are joined by one newline, with none added at the end.
  EXPECT_EQ(calls[0], (object{{"workspace", "W1"}, {"record", "P1"}, {"markdown", "# New Section\nSome text"}}));
  // Piped text is passed on whole, its final newline included.
  EXPECT_EQ(calls[1].at("markdown"), "# Piped\n\nbody\n");
}

TEST(PageCommands, MoveReportsEachPage) {
  ClientEnv env;
  // The answer depends on the record: B is a tool error, C succeeds with plain text, and others
  // succeed with JSON, so A comes back as {"record_guid":"guid-A"}.
  env.tab().set_responder([](const TabRequest& request) {
    // A call to some other tool gets a JSON-RPC error, so an unexpected request would not pass for
    // a move.
    if (request.tool() != "move_record_to_collection") return TabReply::error(-32601, "unknown tool");
    const auto record = request.arguments().at("record").as_string();
    if (record == "B") return TabReply::text("page B is locked", true);
    if (record == "C") return TabReply::text("moved");  // not JSON: the argument is reported
    return TabReply::text(R"({"record_guid":"guid-)" + std::string(record) + "\"}");
  });

  // " A " is trimmed to "A" before it is sent. B fails between A and C, which shows that an error
  // does not stop the pages after it.
  const auto r = env.run({"-w", "W1", "page", "move", " A ", "  ", "B", "C", "--to", "Archive"});
  // Successes are printed first and errors after them, so C comes before B although it was given
  // later.
  EXPECT_EQ(r.out,
            "  ✓ Moved guid-A → Archive\n"
            "  ✓ Moved C → Archive\n"
            "  ✗ B: page B is locked\n"
            "\n  2 page(s) moved\n");
  // One failed page is enough for exit code 1, even with two moved.
  EXPECT_EQ(r.exit_code, 1);
  const auto calls = env.calls("move_record_to_collection");
  ASSERT_EQ(calls.size(), 3u);  // the blank argument is skipped
  EXPECT_EQ(calls[0], (object{{"workspace", "W1"}, {"record", "A"}, {"to_collection", "Archive"}}));

  // In JSON mode the failure is reported in "errors" and the exit code stays 0, unlike the text
  // run above.
  const auto json = env.run({"-w", "W1", "--json", "page", "move", "A", "B", "--to", "Archive"});
  EXPECT_EQ(json.out, "{\n  \"errors\": [\n    \"B: page B is locked\"\n  ],\n  \"moved\": [\n    \"guid-A\"\n  ]\n}\n");
  EXPECT_EQ(json.exit_code, 0);

  // Without failures "errors" is null and not an empty list, which a reader of this output has to
  // allow for.
  const auto none = env.run({"-w", "W1", "--json", "page", "move", "A", "--to", "Archive"});
  EXPECT_EQ(none.out, "{\n  \"errors\": null,\n  \"moved\": [\n    \"guid-A\"\n  ]\n}\n");
}

}  // namespace
}  // namespace nuvrel::test
