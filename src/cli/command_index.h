#pragma once

#include "cli/command.h"

#include <string>
#include <vector>

namespace nuvrel::cli {

/// One command of the tree as the manual page and the shell completions see
/// it. They are generated from the built tree, so that a command added to it
/// appears in both without further work.
struct CommandEntry {
  const Command* command;
  /// The names below the root ({"page", "list"}); empty for the root.
  Words path;
  /// Every option the command accepts: its own and those its ancestors pass
  /// down, in long-name order.
  std::vector<const Option*> options;
};

/// The root and every visible command under it, depth first, each group's
/// subcommands in name order.
std::vector<CommandEntry> index_commands(const Command& root);

/// Words joined by single spaces ("page list").
std::string join_path(const Words& path);

/// Whether the option is one of the root's persistent options, which every
/// command accepts.
bool is_global_option(const Command& root, const Option* option);

}  // namespace nuvrel::cli
