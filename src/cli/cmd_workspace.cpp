// workspace list / show: the workspaces of every connected organization.

#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_client.h"
#include "cli/tool_results.h"

#include <set>

namespace nuvrel::cli {

namespace {

void print_workspaces(const std::vector<WorkspaceEntry>& workspaces) {
  std::set<std::string> organizations;
  for (const auto& w : workspaces) {
    if (!w.organization.empty()) organizations.insert(w.organization);
  }
  // The organization only tells workspaces apart when there are several.
  const bool by_organization = organizations.size() >= 2;
  std::vector<term::Row> rows;
  for (const auto& w : workspaces) {
    const std::string access = w.mcp_access.empty() ? "off" : w.mcp_access;
    rows.push_back(by_organization ? term::Row{w.name, w.guid, w.organization, access}
                                   : term::Row{w.name, w.guid, access});
  }
  const term::Row headers = by_organization ? term::Row{"Name", "GUID", "Organization", "MCP Access"}
                                            : term::Row{"Name", "GUID", "MCP Access"};
  print_listing("  Workspaces", headers, rows);
}

void run_workspace_list(const GlobalOptions& global) {
  const std::string text = call_or_exit(global, "list_workspaces", {});
  if (printed_as_json(global, text)) return;
  auto workspaces = parse_list<WorkspaceEntry>(text, "workspaces");
  if (!workspaces) return print_unparsed(text);
  print_workspaces(*workspaces);
}

void run_workspace_show(const GlobalOptions& global, const Words& args) {
  const std::string workspace = args.empty() ? resolve_workspace(global) : args[0];
  const boost::json::object arguments{{"workspace", workspace}};
  const std::string text = call_or_exit(global, "get_workspace_info", arguments);
  if (printed_as_json(global, text)) return;
  auto info = parse_entry<NamedEntry>(text);
  if (!info) return print_unparsed(text);
  term::print("\n");
  print_name_line(info->name, info->guid);
  term::print("\n");

  // The users are extra: without them the command has still done its job.
  auto users_text = call_tool(global.port, "list_users", arguments);
  if (!users_text) return;
  auto users = parse_list<NamedEntry>(*users_text, "users");
  if (!users || users->empty()) return;
  std::vector<term::Row> rows;
  for (const auto& u : *users) rows.push_back({u.name, u.guid});
  print_heading("  Users");
  term::print_table({"Name", "GUID"}, rows);
  term::print("\n");
}

}  // namespace

void register_workspace_commands(Command& root, CommandDeps& deps) {
  const GlobalOptions& global = deps.global;
  auto& group = root.add({
      .use = "workspace",
      .aliases = {"workspaces", "ws"},
      .short_help = "Manage workspaces",
      .long_help = "List and inspect workspaces across all connected organizations.",
  });
  group.add({
      .use = "list",
      .short_help = "List available workspaces",
      .action = [&global](const Words&) { run_workspace_list(global); },
  });
  group.add({
      .use = "show [guid|name]",
      .short_help = "Show workspace details including users",
      .args = PositionalRule::at_most(1),
      .action = [&global](const Words& args) { run_workspace_show(global, args); },
  });
}

}  // namespace nuvrel::cli
