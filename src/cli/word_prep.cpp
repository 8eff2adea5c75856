#include "cli/word_prep.h"

namespace nuvrel::cli {
namespace {

// Whether `word` is an option that leaves its value to the next word:
// "--port" (not "--port=5"), "-p", or a cluster of short flags ending in one
// that takes a value ("-vp"). "-p5" carries its value.
bool value_follows(const std::string& word, const OptionShapes& shapes) {
  if (word.starts_with("--")) return word.find('=') == std::string::npos && shapes.takes_value.contains(word);
  if (word.size() < 2 || word[0] != '-') return false;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (shapes.takes_value.contains(std::string{'-', word[i]})) return i + 1 == word.size();
  }
  return false;
}

// "-x=v" as CLI11 understands it.
void push_short_with_value(const std::string& word, const OptionShapes& shapes,
                           std::vector<std::string>& out) {
  const auto flag = shapes.flag_long_names.find(word[1]);
  if (flag != shapes.flag_long_names.end() && !shapes.takes_value.contains(word.substr(0, 2))) {
    out.push_back("--" + flag->second + word.substr(2));
  } else {
    out.push_back(word.substr(0, 2));
    out.push_back(word.substr(3));
  }
}

}  // namespace

PreparedWords prepare_words(const std::vector<std::string>& args, const OptionShapes& shapes) {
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
      push_short_with_value(word, shapes, out.parse);
    } else {
      out.parse.push_back(word);
      is_value = value_follows(word, shapes);
    }
  }
  return out;
}

}  // namespace nuvrel::cli
