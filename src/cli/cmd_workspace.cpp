// workspace list / show: the workspaces of every connected organization.

#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_results.h"

#include <set>

namespace nuvrel::cli {

namespace {

// Counts the distinct non-empty organizations first, then picks the columns. Organizations A, A
// and empty count as one and give three columns; A and B count as two and add the Organization
// column.
void print_workspaces(const CommandDeps& deps, const std::vector<WorkspaceEntry>& workspaces) {
  std::set<std::string> organizations;
  for (const auto& w : workspaces) {
    if (!w.organization.empty()) organizations.insert(w.organization);
  }
  // The organization only tells workspaces apart when there are several.
  const bool by_organization = organizations.size() >= 2;
  std::vector<term::Row> rows;
  for (const auto& w : workspaces) {
    // An empty access value is shown as "off", so the column has no blanks.
    const std::string access = w.mcp_access.empty() ? "off" : w.mcp_access;
    rows.push_back(by_organization ? term::Row{w.name, w.guid, w.organization, access}
                                   : term::Row{w.name, w.guid, access});
  }
  // Headers and rows must follow the same flag, or the cells would sit under the wrong titles.
  const term::Row headers = by_organization ? term::Row{"Name", "GUID", "Organization", "MCP Access"}
                                            : term::Row{"Name", "GUID", "MCP Access"};
  print_listing(deps, "  Workspaces", headers, rows);
}

// An answer that cannot be parsed is printed through print_unparsed rather than treated as a
// failed call.
void run_workspace_list(const CommandDeps& deps) {
  const std::string text = call_or_exit(deps, "list_workspaces", {});
  if (printed_as_json(deps, text)) return;
  auto workspaces = parse_list<WorkspaceEntry>(text, "workspaces");
  if (!workspaces) return print_unparsed(deps, text);
  print_workspaces(deps, *workspaces);
}

// Makes two calls with the same arguments: the first is required and ends the command on failure,
// the second only adds the user table.
void run_workspace_show(const CommandDeps& deps, const Words& args) {
  // A typed word goes to the tool as it is, without a local lookup; the default workspace is
  // resolved only when none was typed.
  const std::string workspace = args.empty() ? resolve_workspace(deps) : args[0];
  const boost::json::object arguments{{"workspace", workspace}};
  const std::string text = call_or_exit(deps, "get_workspace_info", arguments);
  // Returning here also skips the users call, so JSON output is the workspace answer alone.
  if (printed_as_json(deps, text)) return;
  auto info = parse_entry<NamedEntry>(text);
  if (!info) return print_unparsed(deps, text);
  print(deps, "\n");
  print_name_line(deps, info->name, info->guid);
  print(deps, "\n");

  // The users are extra: without them the command has still done its job.
  auto users_text = try_call(deps, "list_users", arguments);
  if (!users_text) return;
  auto users = parse_list<NamedEntry>(*users_text, "users");
  // The name line is already printed by now, so a failed call, an odd answer and an empty list all
  // end quietly, without a heading over nothing.
  if (!users || users->empty()) return;
  std::vector<term::Row> rows;
  for (const auto& u : *users) rows.push_back({u.name, u.guid});
  print_heading(deps, "  Users");
  print_table(deps, {"Name", "GUID"}, rows);
  print(deps, "\n");
}

}  // namespace

void register_workspace_commands(Command& root, CommandDeps& deps) {
  auto& group = root.add({
      .use = "workspace",
      .aliases = {"workspaces", "ws"},
      .short_help = "Manage workspaces",
      .long_help = "List and inspect workspaces across all connected organizations.",
  });
  group.add({
      .use = "list",
      .short_help = "List available workspaces",
      .action = [&deps](const Words&) { run_workspace_list(deps); },
  });
  // at_most(1) matches the action, which reads args[0] or falls back to the default workspace.
  group.add({
      .use = "show [guid|name]",
      .short_help = "Show workspace details including users",
      .args = PositionalRule::at_most(1),
      .action = [&deps](const Words& args) { run_workspace_show(deps, args); },
  });
}

}  // namespace nuvrel::cli
