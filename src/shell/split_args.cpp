/*
 * Splits a line in one pass with two quote flags that are never both set, so a quote inside the
 * other kind falls through to the last branch and is kept as text.
 */
#include "shell/split_args.h"

namespace nuvrel::shell {

std::vector<std::string> split_args(std::string_view line) {
  std::vector<std::string> words;
  std::string current;
  bool in_single = false;
  bool in_double = false;
  for (const char c : line) {
    if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (c == ' ' && !in_single && !in_double) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no specified content, so it is emptied before the next word.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

}  // namespace nuvrel::shell
