// use workspace / use collection: validate what the user typed against the
// browser app's lists and store the GUID as the default for later commands.

#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/workspace_resolution.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

/// The list under `key` of a tool's answer, validated; ends the command with
/// the caller's texts when the call or the parse fails.
std::vector<NamedEntry> fetch_choices(const CommandDeps& deps, std::string_view tool,
                                      const boost::json::object& arguments, std::string_view key,
                                      std::string_view call_failed, std::string_view parse_failed) {
  // call_failed ends in a colon and a space because the error message is appended to it, while
  // parse_failed is printed alone. Both checks rely on fail_command not returning, as the code
  // after them dereferences the result.
  auto text = try_call(deps, tool, arguments);
  if (!text) fail_command(deps, std::string(call_failed) + text.error().message);
  auto entries = parse_list<NamedEntry>(*text, key);
  if (!entries) fail_command(deps, parse_failed);
  // The list sits inside a local wrapper, so without the explicit move it would be copied.
  return std::move(*entries);
}

// Ends the command when saving fails, so callers may print their success line right after it.
void save_or_exit(const CommandDeps& deps, const CliContext& context) {
  if (auto saved = context_store().save(context); !saved) {
    fail_command(deps, "Failed to save context: " + saved.error().message);
  }
}

// Nothing is saved until the typed text has matched an entry. The matched GUID is what gets
// stored, even when a name was typed.
void run_use_workspace(const CommandDeps& deps, const std::string& typed) {
  const auto workspaces = fetch_choices(deps, "list_workspaces", {}, "workspaces",
                                        "Cannot validate workspace: ", "Failed to parse workspaces");
  // Null when nothing matches. The list has to stay alive as long as match is used, down to the
  // success line.
  const NamedEntry* match = find_match(workspaces, typed);
  if (!match) {
    print_error_with_choices(deps, fmt::format("Workspace '{}' not found. Available workspaces:", typed), workspaces);
    // The message with its choices is already out, so only the exit code is left to deliver.
    throw CliExit{1};
  }
  // A collection belongs to one workspace: the old one would not fit.
  save_or_exit(deps, CliContext{match->guid, ""});
  print_success(deps, "Workspace set to " + term::styles().bold(match->name));
}

// Works like run_use_workspace, but needs a workspace first, because collections are listed per
// workspace.
void run_use_collection(const CommandDeps& deps, const std::string& typed) {
  const std::string workspace = resolve_workspace(deps);
  const auto collections = fetch_choices(deps, "list_collections", {{"workspace", workspace}}, "collections",
                                         "Cannot validate collection: ", "Failed to parse collections");
  const NamedEntry* match = find_match(collections, typed);
  if (!match) {
    print_error_with_choices(deps, fmt::format("Collection '{}' not found. Available collections:", typed), collections);
    throw CliExit{1};
  }
  // Starts from the stored context because save takes a whole one: a fresh CliContext would wipe
  // the saved workspace.
  CliContext context = context_store().load();
  context.collection = match->guid;
  save_or_exit(deps, context);
  print_success(deps, "Collection set to " + term::styles().bold(match->name));
}

}  // namespace

void register_use_commands(Command& root, CommandDeps& deps) {
  auto& use = root.add({
      .use = "use <workspace|collection> <guid|name>",
      .short_help = "Set persistent context (workspace or collection)",
      .long_help = "Set the default workspace or collection that later commands use when\n"
                   "--workspace / -w or --collection / -c is not given.",
  });
  // exactly(1) is what makes args[0] valid in both actions. Words are not joined here, so a name
  // with spaces has to be quoted.
  use.add({
      .use = "workspace <guid|name>",
      .short_help = "Set the default workspace",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_use_workspace(deps, args[0]); },
  });
  use.add({
      .use = "collection <guid|name>",
      .short_help = "Set the default collection",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_use_collection(deps, args[0]); },
  });
}

}  // namespace nuvrel::cli
