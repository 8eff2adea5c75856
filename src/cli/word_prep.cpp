#include "cli/word_prep.h"

namespace nuvrel::cli {
namespace {

// Whether `word` is an option that leaves its value to the next word:
// "--port" (not "--port=5"), "-p", or a cluster of short flags ending in one
// that takes a value ("-vp"). "-p5" carries its value.
bool value_follows(std::string_view word, const TakesValue& takes_value) {
  if (word.starts_with("--")) return word.find('=') == std::string_view::npos && takes_value(word);
  if (word.size() < 2 || word[0] != '-') return false;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (takes_value(std::string{'-', word[i]})) return i + 1 == word.size();
  }
  return false;
}

}  // namespace

PreparedWords prepare_words(const std::vector<std::string>& args, const TakesValue& takes_value) {
  PreparedWords out;
  bool is_value = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (is_value) {
      out.parse.push_back(word);
      is_value = false;
    } else if (word == "--") {
      out.literal.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (word.size() >= 3 && word[0] == '-' && word[1] != '-' && word[2] == '=') {
      out.parse.push_back(word.substr(0, 2));
      out.parse.push_back(word.substr(3));
    } else {
      out.parse.push_back(word);
      is_value = value_follows(word, takes_value);
    }
  }
  return out;
}

}  // namespace nuvrel::cli
