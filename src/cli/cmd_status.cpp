// status: is a hub running on --port, and which browser tabs reach it.

#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

// The port comes from the global options, not from the answer. An empty list still counts as
// running: it prints the warning and the hint in place of the table.
void print_organizations(const CommandDeps& deps, const std::vector<OrganizationEntry>& organizations) {
  const auto& s = term::styles();
  print(deps, "\n" + s.heading("  Nuvrel CLI Server Status") + "\n\n");
  print_success(deps, fmt::format("Running on port {}", deps.global.port));
  if (organizations.empty()) {
    print(deps, s.warning("  No organizations connected") + "\n");
    print(deps, s.hint("  Open Nuvrel in your browser and enable MCP in Settings") + "\n");
  } else {
    std::vector<term::Row> rows;
    for (const auto& org : organizations) rows.push_back({org.hostname, org.full_url, org.org_id});
    print_table(deps, {"Hostname", "URL", "Org ID"}, rows);
  }
  print(deps, "\n");
}

// The tool call doubles as the test for a running hub. A failed call ends with exit code 1, while
// an answer that is no list is printed as it stands and the command returns normally.
void run_status(const CommandDeps& deps) {
  // try_call hands the error back, which leaves room for the start hint below the message.
  auto text = try_call(deps, "list_connected_organizations", {});
  if (!text) {
    print_error_line(deps, text.error().message);
    print(deps, "\n" + term::styles().hint("  Is nuvrelcli running? Start it with: nuvrelcli") + "\n\n");
    throw CliExit{1};
  }
  // Comes before parsing, so that JSON output does not depend on the entry layout.
  if (printed_as_json(deps, *text)) return;
  auto organizations = parse_array<OrganizationEntry>(*text);
  if (!organizations) {
    // The hub answers in words when no tab is connected.
    print(deps, "\n" + term::styles().warning("  " + *text) + "\n\n");
    return;
  }
  print_organizations(deps, *organizations);
}

}  // namespace

void register_status_commands(Command& root, CommandDeps& deps) {
  root.add({
      .use = "status",
      .short_help = "Show cli server status and connected organizations",
      .action = [&deps](const Words&) { run_status(deps); },
  });
}

}  // namespace nuvrel::cli
