#pragma once

#include "cli/command.h"

#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::shell {

/// One word the shell completes, with the words that may follow it.
struct CompletionEntry {
  std::string word;
  std::vector<std::string> children;

  bool operator==(const CompletionEntry&) const = default;
};

/// The first words of a line: every visible command except mcp, help and
/// version in name order (a group followed by its aliases, each with the
/// group's visible subcommands as children), then the built-ins exit, quit,
/// clear, logo and help.
std::vector<CompletionEntry> build_completer(const cli::Command& root);

/// The candidates for the word being typed, `prefix`, after the words of
/// `before` (the line up to that word): first words on an empty line, a
/// group's subcommands after the group's name or alias, nothing deeper.
std::vector<std::string> complete(const std::vector<CompletionEntry>& tree, std::string_view before,
                                  std::string_view prefix);

}  // namespace nuvrel::shell
