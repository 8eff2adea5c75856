/*
 * Settles which workspace or collection a command works on: the global option wins, then the
 * stored context. For a workspace there is a third step, asking the list_workspaces tool and
 * taking the sole entry if there is just one. A workspace found that way is not written back to
 * the store, so the next call asks again.
 */
#include "cli/workspace_resolution.h"

#include "base/text.h"
#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/options.h"
#include "term/output.h"
#include "term/style.h"

namespace nuvrel::cli {

const NamedEntry* find_match(const std::vector<NamedEntry>& entries, std::string_view typed) {
  for (const auto& entry : entries) {
    if (entry.guid == typed || base::text::equal_fold(entry.name, typed)) {
      // The first match settles it even without a GUID: with {"", "Docs"} ahead of {"g2", "docs"},
      // typing "docs" gives null, not g2. The pointer leads into `entries` and lasts no longer
      // than that vector's elements.
      return entry.guid.empty() ? nullptr : &entry;
    }
  }
  return nullptr;
}

void print_error_with_choices(const CommandDeps& deps, std::string_view message,
                              const std::vector<NamedEntry>& entries) {
  print_error_line(deps, message);
  std::string lines = "\n";
  for (const auto& entry : entries) lines += "  " + term::styles().dim(entry.guid) + "  " + entry.name + "\n";
  print(deps, lines + "\n");
}

std::string resolve_workspace(const CommandDeps& deps) {
  const GlobalOptions& global = deps.global;
  if (!global.workspace.empty()) return global.workspace;
  if (const std::string stored = context_store().load().workspace; !stored.empty()) return stored;

  auto text = try_call(deps, "list_workspaces", {});
  // fail_command must not return, since the next line dereferences the text.
  if (!text) fail_command(deps, "Cannot list workspaces: " + text.error().message);
  auto workspaces = parse_list<NamedEntry>(*text, "workspaces");
  if (!workspaces) fail_command(deps, "Failed to parse workspaces");
  if (workspaces->empty()) fail_command(deps, "No workspaces available");
  if (workspaces->size() == 1) return workspaces->front().guid;
  print_error_with_choices(
      deps, "Multiple workspaces available. Use --workspace / -w or 'nuvrel use workspace <name>' to specify:", *workspaces);
  // The message and the choices are already printed, so this exits directly instead of passing
  // another message to fail_command.
  throw CliExit{1};
}

std::string require_collection(const CommandDeps& deps) {
  const GlobalOptions& global = deps.global;
  if (!global.collection.empty()) return global.collection;
  if (const std::string stored = context_store().load().collection; !stored.empty()) return stored;
  fail_command(deps, "--collection / -c is required, or use 'nuvrel use collection <name>'");
}

}  // namespace nuvrel::cli
