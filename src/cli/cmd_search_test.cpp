/*
 * Runs the search command against canned tool answers and compares what it prints. The first test
 * feeds a case table to run_command_cases and, where a case lists them, also pins the exit code
 * and the exact tool calls. The second drives a CommandHarness by hand, because it looks at a
 * single table cell to pin how long texts are cut. Both build their answers as raw JSON text, with
 * item_json supplying the items.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

// Pastes both values into the JSON unescaped, so a guid or text with a quote or backslash would
// break the answer.
std::string item_json(const std::string& guid, const std::string& text) {
  return R"({"guid":")" + guid + R"(","type":"text","text":")" + text + "\"}";
}

TEST(SearchCommand, LayoutsAndArguments) {
  // total_items says 9 while the pages hold three items: the expected footer "3 items across 2
  // pages" shows that the count comes from the items themselves.
  const std::string two_pages =
      R"({"query":"plan","total_items":9,"total_records":2,"pages":[)"
      R"({"record_guid":"P1","record_name":"Plan","collection_guid":null,"items":[)" +
      item_json("L1", "first plan") + "," + item_json("L2", "second") +
      R"(]},{"record_guid":"P2","record_name":"Notes","collection_guid":"C1","items":[)" + item_json("L3", "plan b") +
      "]}]}";
  // An unset limit is sent as 50, and --limit 0 leaves the key out. Empty, null and absent pages
  // read as no results, unless total_records is above zero, which gives the "0 items across 0
  // pages" footer.
  run_command_cases({
      {"hits grouped by page", {"-w", "W1", "search", "plan"}, {{"search", two_pages}},
       "\n  Search: \"plan\"\n\n"
       "  Plan  P1\n"
       "  GUID  Type  Text        \n"
       "  ────  ────  ──────────  \n"
       "  L1    text  first plan  \n"
       "  L2    text  second      \n"
       "\n"
       "  Notes  P2\n"
       "  GUID  Type  Text    \n"
       "  ────  ────  ──────  \n"
       "  L3    text  plan b  \n"
       "\n"
       "  3 items across 2 pages\n\n",
       0,
       std::vector<ToolCall>{{"search", object{{"workspace", "W1"}, {"query", "plan"}, {"limit", 50}}}}},
      {"words are joined and quoted", {"-w", "W1", "search", "@task", "say \"hi\""},
       {{"search", R"({"pages":[],"total_records":0})"}}, "\n  Search: \"@task say \\\"hi\\\"\"\n\n  No results found\n\n",
       0, std::vector<ToolCall>{{"search", object{{"workspace", "W1"}, {"query", "@task say \"hi\""}, {"limit", 50}}}}},
      {"--limit 0 sends no limit", {"-w", "W1", "search", "x", "--limit", "0"},
       {{"search", R"({"pages":null,"total_records":0})"}}, "\n  Search: \"x\"\n\n  No results found\n\n", 0,
       std::vector<ToolCall>{{"search", object{{"workspace", "W1"}, {"query", "x"}}}}},
      {"--limit 5", {"-w", "W1", "search", "x", "--limit", "5"}, {{"search", "{}"}},
       "\n  Search: \"x\"\n\n  No results found\n\n", 0,
       std::vector<ToolCall>{{"search", object{{"workspace", "W1"}, {"query", "x"}, {"limit", 5}}}}},
      {"no pages but records counted", {"-w", "W1", "search", "x"},
       {{"search", R"({"pages":[],"total_records":4})"}}, "\n  Search: \"x\"\n\n  0 items across 0 pages\n\n"},
      {"an answer of another shape", {"-w", "W1", "search", "x"}, {{"search", R"({"pages":{}})"}},
       "{\"pages\":{}}\n"},
      {"--json", {"-w", "W1", "search", "x", "--json"}, {{"search", R"({"total_items":1e6})"}},
       "{\n  \"total_items\": 1000000\n}\n"},
      {"failure", {"-w", "W1", "search", "x"}, {{"search", "search index not ready", true}},
       "  ✗ search index not ready\n", 1},
  });
}

TEST(SearchCommand, CutsLongTextsAtACharacterBoundary) {
  // Texts over 80 bytes keep at most 77 and gain three dots. With 76 letters, a following é fills
  // bytes 77 and 78, so it is dropped whole; with 75 it ends at byte 77 and stays.
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"80 bytes: whole", std::string(80, 'x'), std::string(80, 'x')},
      {"81 bytes: 77 and an ellipsis", std::string(81, 'x'), std::string(77, 'x') + "..."},
      {"a two-byte letter across byte 77 is left out whole", std::string(76, 'a') + "ééé",
       std::string(76, 'a') + "..."},
      {"a two-byte letter ending at byte 77 stays", std::string(75, 'a') + "ééé", std::string(75, 'a') + "é..."},
      {"a three-byte sign across the cut", std::string(76, 'a') + "€€", std::string(76, 'a') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness h;
    h.answer("search", R"({"pages":[{"record_guid":"P","record_name":"N","items":[)" + item_json("L", c.text) +
                           "]}]}");
    const auto r = h.run({"-w", "W1", "search", "x"});
    const auto row = r.out.find("  L     text  ");
    // Must stop here on a miss: adding to npos would wrap around and give a meaningless start.
    ASSERT_NE(row, std::string::npos) << r.out;
    const auto start = row + std::string("  L     text  ").size();
    // The two trailing spaces are the gap the table puts after a column, not part of the text.
    EXPECT_EQ(r.out.substr(start, r.out.find('\n', start) - start), c.shown + "  ");
  }
}

}  // namespace
}  // namespace nuvrel::test
