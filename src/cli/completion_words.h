#pragma once

#include "cli/command_index.h"

#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::cli {

/// A word that completion offers, with the help text shells that show one
/// display beside it.
struct CompletionItem {
  std::string word;
  std::string help;
};

/// What completion offers at one command.
struct CompletionWords {
  /// Subcommand names and aliases.
  std::vector<CompletionItem> commands;
  /// Every spelling ("--port", "-p") of every option the command accepts.
  std::vector<CompletionItem> options;
  /// Spellings of the options that take a value, by what the value is.
  Words text_values;
  Words file_values;
  Words directory_values;
};

CompletionWords completion_words(const CommandEntry& entry);

/// The command's name, then its aliases.
Words names_and_aliases(const Command& cmd);

/// "--port" and, when it has one, "-p".
Words spellings(const Option& option);

/// The branches of a `case "$1/$2" in` (bash and zsh read it alike) that
/// set REPLY to the path of the subcommand that word $2 names at path $1.
std::string child_case_branches(const std::vector<CommandEntry>& entries);

/// `program` as part of a shell function name: characters other than
/// letters, digits and "_" become "_".
std::string function_name(std::string_view program);

}  // namespace nuvrel::cli
