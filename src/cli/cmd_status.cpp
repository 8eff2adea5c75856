// status: is a hub running on --port, and which browser tabs reach it.

#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_client.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

void print_organizations(const GlobalOptions& global, const std::vector<OrganizationEntry>& organizations) {
  const auto& s = term::styles();
  term::print("\n" + s.heading("  Nuvrel CLI Server Status") + "\n\n");
  print_success(fmt::format("Running on port {}", global.port));
  if (organizations.empty()) {
    term::print(s.warning("  No organizations connected") + "\n");
    term::print(s.hint("  Open Nuvrel in your browser and enable MCP in Settings") + "\n");
  } else {
    std::vector<term::Row> rows;
    for (const auto& org : organizations) rows.push_back({org.hostname, org.full_url, org.org_id});
    term::print_table({"Hostname", "URL", "Org ID"}, rows);
  }
  term::print("\n");
}

void run_status(const GlobalOptions& global) {
  auto text = call_tool(global.port, "list_connected_organizations", {});
  if (!text) {
    term::print_error(text.error().message);
    term::print("\n" + term::styles().hint("  Is nuvrelcli running? Start it with: nuvrelcli") + "\n\n");
    throw CliExit{1};
  }
  if (printed_as_json(global, *text)) return;
  auto organizations = parse_array<OrganizationEntry>(*text);
  if (!organizations) {
    // The hub answers in words when no tab is connected.
    term::print("\n" + term::styles().warning("  " + *text) + "\n\n");
    return;
  }
  print_organizations(global, *organizations);
}

}  // namespace

void register_status_commands(Command& root, CommandDeps& deps) {
  const GlobalOptions& global = deps.global;
  root.add({
      .use = "status",
      .short_help = "Show cli server status and connected organizations",
      .action = [&global](const Words&) { run_status(global); },
  });
}

}  // namespace nuvrel::cli
