/*
 * Turns command tree entries into the words and shell fragments that the bash, zsh and fish
 * renderers share. completion_words collects what one command offers, child_case_branches writes
 * the subcommand lookup for the two POSIX-like shells, and the small helpers keep names and
 * quoting the same across scripts.
 */
#include "cli/completion_words.h"

#include "cli/completion_scripts.h"

#include <fmt/format.h>

namespace nuvrel::cli {

Words names_and_aliases(const Command& cmd) {
  Words out{cmd.name()};
  out.insert(out.end(), cmd.spec().aliases.begin(), cmd.spec().aliases.end());
  return out;
}

Words spellings(const Option& option) {
  Words out{"--" + option.long_name()};
  if (!option.short_name().empty()) out.push_back("-" + option.short_name());
  return out;
}

CompletionWords completion_words(const CommandEntry& entry) {
  CompletionWords out;
  for (const Command* child : entry.command->children())
    for (const auto& word : names_and_aliases(*child)) out.commands.push_back({word, child->spec().short_help});
  for (const Option* option : entry.options) {
    const Words names = spellings(*option);
    for (const auto& name : names) out.options.push_back({name, option->help()});
    // A flag is offered as a word but joins no value list, so the shell walks do not skip the word
    // after it.
    if (option->is_flag()) continue;
    Words& values = option->kind_of_value() == Option::ValueKind::file        ? out.file_values
                    : option->kind_of_value() == Option::ValueKind::directory ? out.directory_values
                                                                               : out.text_values;
    // Both spellings are added, since the scripts compare the word exactly as typed.
    values.insert(values.end(), names.begin(), names.end());
  }
  return out;
}

std::string child_case_branches(const std::vector<CommandEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    for (const Command* child : entry.command->children()) {
      std::string patterns;
      for (const auto& word : names_and_aliases(*child))
        patterns += (patterns.empty() ? "" : "|") + shell_quote(join_path(entry.path) + "/" + word);
      // The path ends in the command's own name even when an alias matched, because the per-path
      // branches are keyed by names.
      Words child_path = entry.path;
      child_path.push_back(child->name());
      out += fmt::format("    {}) REPLY={} ;;\n", patterns, shell_quote(join_path(child_path)));
    }
  }
  return out;
}

std::string function_name(std::string_view program) {
  std::string out(program);
  for (char& c : out) {
    // Tested byte by byte, so my-tool becomes my_tool and a two-byte UTF-8 character becomes two
    // underscores.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  return out;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside POSIX single quotes, so the quote is closed, an escaped one
      // added and a new one opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace nuvrel::cli
