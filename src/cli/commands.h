#pragma once

#include "cli/command.h"
#include "cli/command_tree.h"
#include "cli/options.h"

#include <functional>
#include <memory>

/// Every command group of the program and how the tree is built from them.
namespace nuvrel::cli {

/// What the command groups bind their options to and call. main owns it; it
/// must outlive the tree.
struct CommandDeps {
  GlobalOptions& global;
  HubOptions& hub;
  /// Hub start-up: the action of the root command and of `mcp`. It reads
  /// `global` and `hub` when it runs.
  std::function<void()> start_hub;
};

/// Registers one command group (and its subcommands) under the root.
using RegisterCommands = void (*)(Command& root, CommandDeps& deps);

void register_mcp_commands(Command& root, CommandDeps& deps);
void register_version_commands(Command& root, CommandDeps& deps);
void register_export_commands(Command& root, CommandDeps& deps);
void register_status_commands(Command& root, CommandDeps& deps);
void register_workspace_commands(Command& root, CommandDeps& deps);
void register_collection_commands(Command& root, CommandDeps& deps);
void register_page_commands(Command& root, CommandDeps& deps);
void register_use_commands(Command& root, CommandDeps& deps);
void register_context_commands(Command& root, CommandDeps& deps);
void register_stdio_commands(Command& root, CommandDeps& deps);

/// The groups build_command_tree registers, in this order: add one line per
/// new group (and its declaration above).
inline constexpr RegisterCommands k_command_groups[] = {
    register_mcp_commands,
    register_version_commands,
    register_export_commands,
    register_status_commands,
    register_workspace_commands,
    register_collection_commands,
    register_page_commands,
    register_use_commands,
    register_context_commands,
    register_stdio_commands,
};

/// The root command (its help, the global and hub options, the pre-run
/// step, hub start-up as its action) with every group of k_command_groups.
std::unique_ptr<CommandTree> build_command_tree(CommandDeps& deps);

}  // namespace nuvrel::cli
