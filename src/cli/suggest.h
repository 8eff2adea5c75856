#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::cli {

class Command;

/// Levenshtein distance (insertions, deletions, substitutions), comparing
/// bytes after ASCII lower-casing.
std::size_t edit_distance(std::string_view a, std::string_view b);

/// Names of the visible subcommands of `cmd` that `typed` may have meant:
/// within two edits of the name or of an alias, or a prefix of the name.
std::vector<std::string> suggestions_for(const Command& cmd, std::string_view typed);

/// "unknown command %q for %q", followed by a "Did you mean this?" block
/// when there are suggestions.
std::string unknown_command_message(const Command& cmd, std::string_view word);

}  // namespace nuvrel::cli
