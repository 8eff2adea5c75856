#include "cli/man_page.h"

#include <gtest/gtest.h>

namespace nuvrel::cli {
namespace {

TEST(RoffEscapeTest, KeepsHelpTextsLiteral) {
  const struct {
    std::string_view text;
    std::string_view roff;
  } cases[] = {
      {"plain words", "plain words"},
      {"--port", "\\-\\-port"},
      {"C:\\dir", "C:\\edir"},
      // A line starting with a dot or a quote would be read as a request.
      {".nuvrel/ folder", "\\&.nuvrel/ folder"},
      {"first\n'quoted'", "first\n\\&'quoted'"},
      {"a.b", "a.b"},
      {"Nuvrel \u2014 agents", "Nuvrel \\[u2014] agents"},
      {"\xF0\x9F\x98\x80", "\\[u1F600]"},
      // Bytes that are no UTF-8 show as the replacement character.
      {"bad \xFF byte", "bad \\[uFFFD] byte"},
      {"cut \xE2\x80", "cut \\[uFFFD]\\[uFFFD]"},
  };
  for (const auto& c : cases) EXPECT_EQ(roff_escape(c.text), c.roff) << c.text;
}

}  // namespace
}  // namespace nuvrel::cli
