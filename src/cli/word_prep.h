#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nuvrel::cli {

/// The command line split for the parser.
struct PreparedWords {
  /// Words for CLI11, with "-x=v" rewritten to "-x" "v", or to "--long=v"
  /// for a flag (CLI11 would keep the "=" in the value, or lose it).
  std::vector<std::string> parse;
  /// Words after a "--": positional whatever they look like.
  std::vector<std::string> literal;
};

/// What the rewriting needs to know of the tree's options.
struct OptionShapes {
  /// Names, as "--port" and "-p", of options that take a value.
  std::set<std::string, std::less<>> takes_value;
  /// Long names of one-letter flags ('v' gives "verbose").
  std::map<char, std::string> flag_long_names;
};

/// Rewrites "-x=v" and splits at the first "--". A word that is the value of
/// the option before it ("--content --", "--content -a=b") stays as it is.
PreparedWords prepare_words(const std::vector<std::string>& args, const OptionShapes& shapes);

}  // namespace nuvrel::cli
