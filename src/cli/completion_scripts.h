#pragma once

#include <string>
#include <string_view>

namespace nuvrel::cli {

class Command;

/// Shell completion scripts for `program`, generated from the command tree:
/// commands and their aliases at every level, the options each command
/// accepts (its own, its groups' and the global ones), files or directories
/// after an option whose value is a path, and command names after "help".
///
/// bash: a file for bash-completion's completions folder (or to source); it
/// defines `_<program>` and registers it with `complete -F`.
std::string render_bash_completion(const Command& root, std::string_view program);
/// zsh: the `_<program>` function file of a `#compdef` completion.
std::string render_zsh_completion(const Command& root, std::string_view program);
/// fish: `complete` lines and the helper functions they call.
std::string render_fish_completion(const Command& root, std::string_view program);

/// `text` as one single-quoted POSIX shell word.
std::string shell_quote(std::string_view text);

}  // namespace nuvrel::cli
