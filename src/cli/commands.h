#pragma once

#include "cli/command.h"
#include "cli/command_tree.h"
#include "cli/options.h"
#include "client/tool_client.h"

#include <boost/json/object.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// Every command group of the program and how the tree is built from them.
namespace nuvrel::cli {

/// Calls one tool through the hub on `port` and returns the text of its
/// answer, or the error to print.
using ToolCaller =
    std::function<base::Result<std::string>(int port, std::string_view name, const boost::json::object& arguments)>;

/// What the command groups bind their options to and call. main owns it; it
/// must outlive the tree. The last three members are the seam that lets a
/// test run any command in process against a table of tool answers and read
/// back what it printed; the program keeps their defaults.
struct CommandDeps {
  GlobalOptions& global;
  HubOptions& hub;
  /// Hub start-up: the action of the root command and of `mcp`. It reads
  /// `global` and `hub` when it runs.
  std::function<void()> start_hub;
  /// How workspace commands reach the browser app.
  ToolCaller tool_caller = client::call_tool;
  /// Where commands print everything, failures included.
  std::FILE* out = stdout;
  /// Where content "piped via stdin" comes from (a descriptor).
  int input_fd = 0;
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
void register_line_commands(Command& root, CommandDeps& deps);
void register_task_commands(Command& root, CommandDeps& deps);
void register_journal_commands(Command& root, CommandDeps& deps);
void register_search_commands(Command& root, CommandDeps& deps);
void register_property_commands(Command& root, CommandDeps& deps);
void register_plugin_commands(Command& root, CommandDeps& deps);
void register_theme_commands(Command& root, CommandDeps& deps);
void register_run_commands(Command& root, CommandDeps& deps);
void register_mdmirror_commands(Command& root, CommandDeps& deps);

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
    register_line_commands,
    register_task_commands,
    register_journal_commands,
    register_search_commands,
    register_property_commands,
    register_plugin_commands,
    register_theme_commands,
    register_run_commands,
    register_mdmirror_commands,
};

/// The root command (its help, the global and hub options, the pre-run
/// step, hub start-up as its action) with every group of k_command_groups.
std::unique_ptr<CommandTree> build_command_tree(CommandDeps& deps);

}  // namespace nuvrel::cli
