/*
 * Checks split_args against a table of lines and expected words, printing the line when one fails.
 */
#include "shell/split_args.h"

#include <gtest/gtest.h>

namespace nuvrel::shell {
namespace {

TEST(SplitArgsTest, Table) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // The last case shows that a closing quote does not end a word: a, b and c join into "abc", and
  // only the unquoted space starts "de".
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"\"\"", {}},
      {"''", {}},
      {"page list", {"page", "list"}},
      {"  page   list  ", {"page", "list"}},
      {"search \"meeting notes\"", {"search", "meeting notes"}},
      {"page create \"\"", {"page", "create"}},
      {"Status=\"In Progress\"", {"Status=In Progress"}},
      {"say 'it\"s'", {"say", "it\"s"}},
      {"say \"it's\"", {"say", "it's"}},
      {"a\tb c", {"a\tb", "c"}},
      {"path C:\\dir\\x", {"path", "C:\\dir\\x"}},
      {"run \"unclosed rest  of line", {"run", "unclosed rest  of line"}},
      {"a'b'c \"d\"e", {"abc", "de"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_args(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace nuvrel::shell
