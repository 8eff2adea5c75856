/*
 * Pins the exact bytes that the table, JSON and message routines write. A test picks a colour
 * profile, lets the routine print into a captured stream and compares the captured text with a
 * literal or with a string built from the same styles. Padding, trailing spaces and the final line
 * feed are all part of what is compared, so a change in layout shows up here even when it looks
 * the same on screen.
 */
#include "term/output.h"

#include "base/text.h"
#include "support/scoped_profile.h"
#include "term/style.h"

#include <gtest/gtest.h>

namespace nuvrel::term {
namespace {

using testing::CapturedOutput;
using testing::ScopedProfile;

// Each call captures into a stream of its own, so one case's output cannot leak into the next.
std::string table(const Row& headers, const std::vector<Row>& rows) {
  CapturedOutput out;
  print_table(headers, rows, out.file());
  return out.text();
}

// Only text closed by a line feed counts as a line: "a\nb" gives just "a". A table whose last line
// feed went missing would therefore come out one line short.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Appends the whole character n times, since it takes three bytes in UTF-8 and the fill
// constructor of std::string repeats a single byte only. Here n counts columns, not bytes.
std::string rule(std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += "\u2500";
  return r;
}

// A column is as wide as its widest header or cell, with two spaces before each column and two at
// the end of the line. In the last case three double-width characters make six columns, so "Name"
// gets two spaces of padding on top of the gap.
TEST(PrintTable, LaysOutColumnsByDisplayWidth) {
  ScopedProfile plain(ColorProfile::plain);
  const struct {
    const char* name;
    Row headers;
    std::vector<Row> rows;
    std::string expected;
  } cases[] = {
      {"no rows: only the hint", {"Name", "GUID"}, {}, "  (none)\n"},
      {"two columns",
       {"Name", "GUID"},
       {{"ab", "x"}},
       "  Name  GUID  \n"
       "  \u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500  \n"
       "  ab    x     \n"},
      {"cells beyond the headers are ignored",
       {"A", "B"},
       {{"1", "2", "ignored-and-very-long"}},
       "  A  B  \n  \u2500  \u2500  \n  1  2  \n"},
      {"a short row ends after its last cell",
       {"A", "B"},
       {{"long"}, {"x", "y"}},
       "  A     B  \n  \u2500\u2500\u2500\u2500  \u2500  \n  long  \n  x     y  \n"},
      {"accented header: rule as long as its letters",
       {"\u00c9t\u00e9s", "N"},
       {{"a", "b"}},
       "  \u00c9t\u00e9s  N  \n  \u2500\u2500\u2500\u2500  \u2500  \n  a     b  \n"},
      {"wide characters take two columns",
       {"Name", "ID"},
       {{"\u65e5\u672c\u8a9e", "1"}, {"ab", "2"}},
       "  Name    ID  \n  \u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500  \n"
       "  \u65e5\u672c\u8a9e  1   \n  ab      2   \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.headers, c.rows), c.expected) << c.name;
}

// Escape sequences take no room on the screen, so they must not count towards a column's width.
// The widest title has 10 columns and "GUID" has 4, which with three gaps of two makes 20 for
// every line.
TEST(PrintTable, StyledCellsLineUpWithPlainOnes) {
  ScopedProfile colour(ColorProfile::truecolor);
  const std::string text =
      table({"Title", "GUID"}, {{styles().hint("(untitled)"), "g1"}, {"Caf\u00e9", "g2"}, {"x", "g3"}});
  const auto lines = lines_of(text);
  // Asserted rather than expected, because the indexing below would run past the end if there were
  // fewer lines: header, rule and three rows.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], styles().heading("  Title       GUID  "));
  EXPECT_EQ(lines[1], styles().dim("  " + rule(10) + "  " + rule(4) + "  "));
  for (const auto& line : lines) EXPECT_EQ(base::text::display_width(line), 20u) << line;
  EXPECT_EQ(lines[2], "  " + styles().hint("(untitled)") + "  g1    ");
  // Eight spaces: six pad the four columns of the name to ten, two are the gap. Padding by bytes
  // would give one too few, as the accented letter takes two.
  EXPECT_EQ(lines[3], "  Caf\u00e9        g2    ");
}

// Both integers would change if they passed through a double: the first needs 64 unsigned bits,
// the second is one beyond 2^53 in size. Text that does not parse keeps its content but still
// gains a line feed, so empty input prints just that.
TEST(PrintJson, ReindentsWithSortedKeys) {
  ScopedProfile plain(ColorProfile::plain);
  const struct {
    const char* name;
    std::string_view in, expected;
  } cases[] = {
      {"keys sorted, empty array", R"({"b":1,"a":[]})", "{\n  \"a\": [],\n  \"b\": 1\n}\n"},
      {"nested", R"({"x":{"d":[1,{"z":null,"y":true}]},"e":{}})",
       "{\n  \"e\": {},\n  \"x\": {\n    \"d\": [\n      1,\n      {\n        \"y\": true,\n        \"z\": null\n"
       "      }\n    ]\n  }\n}\n"},
      {"html characters escaped", R"({"t":"<b>&</b>"})", "{\n  \"t\": \"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"\n}\n"},
      {"integers stay exact", R"({"id":12345678901234567890,"n":-9007199254740993})",
       "{\n  \"id\": 12345678901234567890,\n  \"n\": -9007199254740993\n}\n"},
      {"other numbers shortest", "[1.50, 1e21, 0.0000001, 100.0]", "[\n  1.5,\n  1e+21,\n  1e-7,\n  100\n]\n"},
      {"scalar document", "\"hi\"", "\"hi\"\n"},
      {"half an emoji", R"({"t":"cut \ud83d"})", "{\n  \"t\": \"cut \xEF\xBF\xBD\"\n}\n"},
      {"not JSON: unchanged", "Workspace not found", "Workspace not found\n"},
      {"truncated JSON: unchanged", "{\"a\":", "{\"a\":\n"},
      {"empty text", "", "\n"},
      // A number no double holds keeps its text rather than turning to null.
      {"number out of range: unchanged", R"({"x":1e400})", "{\"x\":1e400}\n"},
  };
  for (const auto& c : cases) {
    CapturedOutput out;
    print_json(c.in, out.file());
    EXPECT_EQ(out.text(), c.expected) << c.name;
  }
}

// At depth i a bracket is indented by 2 * i spaces, so the number inside 33 arrays stands at 66
// and the closing brackets go from 64 back to 0.
TEST(PrintJson, ReindentsDeeplyNestedValues) {
  ScopedProfile plain(ColorProfile::plain);
  std::string in, expected;
  for (int i = 0; i < 33; ++i) {
    in += "[";
    expected += std::string(2 * static_cast<std::size_t>(i), ' ') + "[\n";
  }
  in += "1" + std::string(33, ']');
  expected += std::string(66, ' ') + "1";
  // Counts down with a signed int, since an unsigned one would never fall below zero and end the
  // loop. Each line feed comes first because the line before has not been closed yet.
  for (int i = 32; i >= 0; --i) expected += "\n" + std::string(2 * static_cast<std::size_t>(i), ' ') + "]";
  CapturedOutput out;
  print_json(in, out.file());
  EXPECT_EQ(out.text(), expected + "\n");
}

// The reset comes before the message, so only the marker is coloured. An empty message still
// prints the marker and the line feed.
TEST(PrintMessages, MarkerStyledMessagePlain) {
  const struct {
    ColorProfile profile;
    void (*routine)(std::string_view, std::FILE*);
    std::string_view message, expected;
  } cases[] = {
      {ColorProfile::plain, print_error, "Workspace not found", "  \u2717 Workspace not found\n"},
      {ColorProfile::plain, print_ok, "Set Status", "  \u2713 Set Status\n"},
      {ColorProfile::truecolor, print_error, "boom", "\x1b[38;2;248;81;73m  \u2717 \x1b[0mboom\n"},
      {ColorProfile::truecolor, print_ok, "done", "\x1b[38;2;63;185;80m  \u2713 \x1b[0mdone\n"},
      {ColorProfile::ansi16, print_error, "", "\x1b[91m  \u2717 \x1b[0m\n"},
  };
  for (const auto& c : cases) {
    // Set anew for each case, as the profiles differ from one row to the next.
    ScopedProfile profile(c.profile);
    CapturedOutput out;
    c.routine(c.message, out.file());
    EXPECT_EQ(out.text(), c.expected) << c.message;
  }
}

}  // namespace
}  // namespace nuvrel::term
