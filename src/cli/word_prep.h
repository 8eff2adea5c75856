#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::cli {

/// The command line split for the parser.
struct PreparedWords {
  /// Words for CLI11, with "-x=v" rewritten to "-x" "v" (CLI11 would keep
  /// the "=" in the value).
  std::vector<std::string> parse;
  /// Words after a "--": positional whatever they look like.
  std::vector<std::string> literal;
};

/// Whether an option, named "--port" or "-p", takes its value from the next
/// word.
using TakesValue = std::function<bool(std::string_view option)>;

/// Rewrites "-x=v" and splits at the first "--". A word that is the value of
/// the option before it ("--content -- ", "--content -a=b") stays as it is.
PreparedWords prepare_words(const std::vector<std::string>& args, const TakesValue& takes_value);

}  // namespace nuvrel::cli
