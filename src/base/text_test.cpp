#include "base/text.h"

#include <gtest/gtest.h>

namespace nuvrel::base::text {
namespace {

struct WidthCase {
  const char* name;
  std::string_view text;
  std::size_t width;
};

TEST(DisplayWidth, CountsTerminalColumnsPerGraphemeCluster) {
  const WidthCase cases[] = {
      {"empty", "", 0},
      {"ascii", "Name", 4},
      {"printable ascii edges", " ~p000-5f1c2a (x)", 17},
      {"ascii then combining accent", "Cafe\u0301", 4},
      {"ascii with a line feed", "ab\ncd", 4},
      {"precomposed accents", "\u00e9t\u00e9", 3},
      {"combining accents", "e\u0301te\u0301", 3},
      {"east asian wide", "\u65e5\u672c\u8a9e", 6},
      {"fullwidth latin", "\uff21\uff22", 4},
      {"hangul syllables", "\ud55c\uae00", 4},
      {"hangul jamo sequence", "\u1100\u1161\u11a8", 2},
      {"emoji", "\U0001F600", 2},
      {"emoji with skin tone", "\U0001F44D\U0001F3FD", 2},
      {"zwj family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
      {"text symbol made emoji by VS16", "\u2764\uFE0F", 2},
      {"keycap", "1\uFE0F\u20E3", 2},
      {"flag (regional-indicator pair)", "\U0001F1E9\U0001F1EA", 2},
      {"two flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 4},
      {"styled word", "\x1b[1;38;2;110;118;129m(untitled)\x1b[0m", 10},
      {"256-colour escape", "\x1b[38;5;37mab\x1b[0m", 2},
      {"OSC hyperlink", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x07", 4},
      {"zero-width joiner alone", "a\u200Db", 2},
      {"invalid byte counts as one", "a\xffz", 3},
      {"control characters take no column", "a\tb", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.name;
}

TEST(SimpleFold, MapsOneCodePointToOne) {
  const struct {
    char32_t from, to;
  } cases[] = {
      {U'A', U'a'},        {U'a', U'a'},        {U'\u00C9', U'\u00E9'}, {U'\u03A3', U'\u03C3'},
      {U'\u03C2', U'\u03C3'},  // final sigma
      {U'\u00B5', U'\u03BC'},  // micro sign
      {U'\u017F', U's'},       // long s
      {U'\u212A', U'k'},       // Kelvin sign
      {U'\u1E9E', U'\u00DF'},  // capital sharp s: simple folding, not "ss"
      {U'\u00DF', U'\u00DF'},  // sharp s has no simple folding
      {U'\u0130', U'\u0130'},  // dotted capital I has only a full folding
      {U'\u0131', U'\u0131'},  // dotless i folds only under Turkic rules
      {U'\u1F88', U'\u1F80'},  // Greek with prosgegrammeni: the simple entry
      {U'\u13A0', U'\u13A0'},  // Cherokee folds to the capitals
      {U'\uAB70', U'\u13A0'},
      {U'\U00010400', U'\U00010428'},  // Deseret, outside the BMP
      {U'1', U'1'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(simple_fold(c.from)), static_cast<std::uint32_t>(c.to))
        << std::hex << static_cast<std::uint32_t>(c.from);
  }
}

TEST(EqualFold, ComparesUnderSimpleFolding) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Inbox", "INBOX", true},
      {"Inbox", "inbox ", false},
      {"", "", true},
      {"\u00c9t\u00e9", "\u00e9T\u00c9", true},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", true},  // ΟΔΟΣ / οδος
      {"stra\u00dfe", "STRASSE", false},  // full folding would say equal
      {"K", "\u212a", true},
      {"I", "\u0131", false},
      {"a\xff", "A\xff", true},
      {"a\xff", "a\xfe", false},
      {"ab", "abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equal_fold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(Text, FoldAndLowerKeepInvalidBytes) {
  EXPECT_EQ(simple_fold("ABC\xff\u03a3"), "abc\xff\u03c3");
  EXPECT_EQ(to_lower("\u00c9COLE \u0130"), "\u00e9cole i");
  EXPECT_EQ(to_lower("a\xc3"), "a\xc3");
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"  pass word \t\n", "pass word"},
      {"\u00a0\u3000secret\u2003\u0085", "secret"},
      {"\v\f\r x \u1680\u2028\u2029\u202f\u205f", "x"},
      {"\u200bzero width stays\u200b", "\u200bzero width stays\u200b"},  // not White_Space
      {"\ufeffbom\ufeff", "\ufeffbom\ufeff"},
      {"   ", ""},
      {"", ""},
      {"a\xff ", "a\xff"},
      {" \xe3\x80", "\xe3\x80"},  // truncated sequence is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(ReplaceControls, LeavesNothingATerminalWouldObey) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain 会議 é", "plain 会議 é"},
      {"a\nb\rc\td", "a\uFFFDb\uFFFDc\uFFFDd"},
      {"\x1b]0;title\a", "\uFFFD]0;title\uFFFD"},
      {"del\x7f", "del\uFFFD"},
      {"c1 \xc2\x80 \xc2\x9b \xc2\x9f \xc2\xa0", "c1 \uFFFD \uFFFD \uFFFD \xc2\xa0"},
      {"lone \x9b", "lone \uFFFD"},
      {std::string_view("nul\0", 4), "nul\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_controls(c.in), c.out) << c.in;
}

TEST(CutBytes, NeverSplitsACharacter) {
  const struct {
    std::string_view in;
    std::size_t max;
    std::string_view out;
  } cases[] = {
      {"abcdef", 3, "abc"},             // ASCII: exactly the bytes asked for
      {"abc", 3, "abc"},                // short enough: whole
      {"ab\xC3\xA9z", 3, "ab"},         // é would be cut after its first byte
      {"ab\xC3\xA9z", 4, "ab\xC3\xA9"},  // é ends right at the cut
      {"a\xE2\x82\xAC" "b", 2, "a"},       // € (3 bytes) cut after 1 byte
      {"a\xE2\x82\xAC" "b", 3, "a"},       // ... and after 2 bytes
      {"a\xF0\x9F\x98\x80" "b", 4, "a"},   // an emoji cut after 3 bytes
      {"a\xF0\x9F\x98\x80" "b", 5, "a\xF0\x9F\x98\x80"},
      {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},  // stray continuation bytes are characters
      {"ab\xC3", 2, "ab"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_bytes(c.in, c.max), c.out) << c.in << " / " << c.max;
}

}  // namespace
}  // namespace nuvrel::base::text
