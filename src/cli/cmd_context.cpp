// context / context clear: show or forget what `use` stored.

#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "term/style.h"

namespace nuvrel::cli {

namespace {

// An empty string stands for a value that was not set.
std::string stored_or_hint(const std::string& value) {
  return value.empty() ? term::styles().hint("(not set)") : value;
}

void run_context(const CommandDeps& deps) {
  auto& store = context_store();
  const CliContext& context = store.load();
  // JSON carries the context alone, without the hints or the file's path.
  if (deps.global.json) {
    print(deps, context_to_json(context) + "\n");
    return;
  }
  const auto& s = term::styles();
  std::string out = "\n" + s.heading("  Context") + "\n\n";
  // The space inside the label pads "Workspace:" to the 11 characters of "Collection:", so both
  // values start in the same column.
  out += "  " + s.label("Workspace: ") + " " + stored_or_hint(context.workspace) + "\n";
  out += "  " + s.label("Collection:") + " " + stored_or_hint(context.collection) + "\n";
  // An unknown path leaves the text after "Stored in: " empty.
  out += "\n  " + s.hint("Stored in: " + store.path().value_or("")) + "\n\n";
  print(deps, out);
}

void run_context_clear(const CommandDeps& deps) {
  // Clearing writes a default-made context over the stored one. fail_command() does not return, so
  // the success line needs a completed save.
  if (auto saved = context_store().save(CliContext{}); !saved) {
    fail_command(deps, "Failed to clear context: " + saved.error().message);
  }
  print_success(deps, "Context cleared");
}

}  // namespace

void register_context_commands(Command& root, CommandDeps& deps) {
  auto& context = root.add({
      .use = "context",
      .short_help = "Show or clear persistent context",
      .action = [&deps](const Words&) { run_context(deps); },
  });
  context.add({
      .use = "clear",
      .short_help = "Clear all stored context",
      .action = [&deps](const Words&) { run_context_clear(deps); },
  });
}

}  // namespace nuvrel::cli
