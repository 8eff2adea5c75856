#include "cli/workspace_resolution.h"

#include "base/text.h"
#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/context.h"
#include "cli/options.h"
#include "cli/tool_client.h"
#include "term/output.h"
#include "term/style.h"

namespace nuvrel::cli {

const NamedEntry* find_match(const std::vector<NamedEntry>& entries, std::string_view typed) {
  for (const auto& entry : entries) {
    if (entry.guid == typed || base::text::equal_fold(entry.name, typed)) {
      return entry.guid.empty() ? nullptr : &entry;
    }
  }
  return nullptr;
}

void print_error_with_choices(std::string_view message, const std::vector<NamedEntry>& entries) {
  term::print_error(message);
  std::string lines = "\n";
  for (const auto& entry : entries) lines += "  " + term::styles().dim(entry.guid) + "  " + entry.name + "\n";
  term::print(lines + "\n");
}

std::string resolve_workspace(const GlobalOptions& global) {
  if (!global.workspace.empty()) return global.workspace;
  if (const auto& stored = context_store().load().workspace; !stored.empty()) return stored;

  auto text = call_tool(global.port, "list_workspaces", {});
  if (!text) fail_command("Cannot list workspaces: " + text.error().message);
  auto workspaces = parse_list<NamedEntry>(*text, "workspaces");
  if (!workspaces) fail_command("Failed to parse workspaces");
  if (workspaces->empty()) fail_command("No workspaces available");
  if (workspaces->size() == 1) return workspaces->front().guid;
  print_error_with_choices(
      "Multiple workspaces available. Use --workspace / -w or 'nuvrel use workspace <name>' to specify:", *workspaces);
  throw CliExit{1};
}

std::string require_collection(const GlobalOptions& global) {
  if (!global.collection.empty()) return global.collection;
  if (const auto& stored = context_store().load().collection; !stored.empty()) return stored;
  fail_command("--collection / -c is required, or use 'nuvrel use collection <name>'");
}

}  // namespace nuvrel::cli
