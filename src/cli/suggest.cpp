/*
 * Finds the subcommands that resemble a mistyped word and lists them in the error for an unknown
 * command. A child matches by name prefix or by a small edit distance to its name or an alias,
 * ignoring case.
 */
#include "cli/suggest.h"

#include "base/format.h"
#include "cli/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <numeric>

namespace nuvrel::cli {
namespace {

constexpr std::size_t k_max_suggestion_distance = 2;

// std::tolower is undefined for negative values, which a plain char may hold, hence the cast.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  // The size test must come first, as std::equal reads as many characters of `s` as the prefix
  // has.
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(),
                                                 [](char a, char b) { return lower(a) == lower(b); });
}

bool close_to(const Command& cmd, std::string_view typed) {
  // A prefix matches however much is missing: "col" finds "collection" at distance 7. Aliases
  // match by distance only.
  if (starts_with_ignoring_case(cmd.name(), typed)) return true;
  if (edit_distance(typed, cmd.name()) <= k_max_suggestion_distance) return true;
  return std::ranges::any_of(cmd.spec().aliases, [&](const std::string& alias) {
    return edit_distance(typed, alias) <= k_max_suggestion_distance;
  });
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // One row of the classic table; row[j] is the distance between the first
  // i bytes of a and the first j bytes of b.
  std::vector<std::size_t> row(b.size() + 1);
  // Turning an empty text into the first j bytes of b takes j insertions.
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which the update overwrites. A swap costs two
    // edits: "lsit" to "list" is 2, still within the limit.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> suggestions_for(const Command& cmd, std::string_view typed) {
  std::vector<std::string> out;
  // An empty word is a prefix of every name and would suggest all children.
  if (typed.empty()) return out;
  for (const Command* child : cmd.children())
    if (close_to(*child, typed)) out.push_back(child->name());
  return out;
}

std::string unknown_command_message(const Command& cmd, std::string_view word) {
  std::string message =
      fmt::format("unknown command {} for {}", base::format::quote(word), base::format::quote(cmd.path()));
  const auto suggestions = suggestions_for(cmd, word);
  if (!suggestions.empty()) {
    // With suggestions the message ends in a newline; without them it does not.
    message += "\n\nDid you mean this?\n";
    for (const auto& s : suggestions) message += "\t" + s + "\n";
  }
  return message;
}

}  // namespace nuvrel::cli
