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
    std::function<base::Result<std::string>(std::int64_t port, std::string_view name, const boost::json::object& arguments)>;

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
  /// Commands run inside the hub's interactive shell, whose console is the
  /// line editor's.
  bool in_shell = false;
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

/// One command group: what registers it and the name and aliases of the one
/// command it adds under the root, so that a command line naming it can be
/// run without building the other groups.
struct CommandGroup {
  RegisterCommands add;
  std::string_view names[4];
};

/// The groups of the tree, in registration order: add one line per new group
/// (and its declaration above).
inline constexpr CommandGroup k_command_groups[] = {
    {register_mcp_commands, {"mcp"}},
    {register_version_commands, {"version"}},
    {register_export_commands, {"export"}},
    {register_status_commands, {"status"}},
    {register_workspace_commands, {"workspace", "workspaces", "ws"}},
    {register_collection_commands, {"collection", "collections", "cols"}},
    {register_page_commands, {"page", "pages"}},
    {register_use_commands, {"use"}},
    {register_context_commands, {"context"}},
    {register_stdio_commands, {"stdio"}},
    {register_line_commands, {"line", "lineitem", "lines"}},
    {register_task_commands, {"task"}},
    {register_journal_commands, {"journal"}},
    {register_search_commands, {"search"}},
    {register_property_commands, {"property", "properties", "props"}},
    {register_plugin_commands, {"plugin", "plugins"}},
    {register_theme_commands, {"theme"}},
    {register_run_commands, {"run"}},
    {register_mdmirror_commands, {"mdmirror"}},
};

/// The root command (its help, the global and hub options, the pre-run
/// step, hub start-up as its action) with every group of k_command_groups.
std::unique_ptr<CommandTree> build_command_tree(CommandDeps& deps);

/// The tree for one run of `args`. Building every group costs a command
/// line more than the rest of its start: when the first word after root
/// options names a group, only that group is built; otherwise the tree is
/// whole. Both parse that command line alike.
std::unique_ptr<CommandTree> build_command_tree(CommandDeps& deps, const Words& args);

/// Adds the groups that a tree built for one command line left out, before
/// it runs other command lines (the shell's).
void complete_command_tree(CommandTree& tree, CommandDeps& deps);

}  // namespace nuvrel::cli
