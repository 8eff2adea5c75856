// context / context clear: show or forget what `use` stored.

#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "term/output.h"
#include "term/style.h"

namespace nuvrel::cli {

namespace {

std::string stored_or_hint(const std::string& value) {
  return value.empty() ? term::styles().hint("(not set)") : value;
}

void run_context(const GlobalOptions& global) {
  auto& store = context_store();
  const CliContext& context = store.load();
  if (global.json) {
    term::print(context_to_json(context) + "\n");
    return;
  }
  const auto& s = term::styles();
  std::string out = "\n" + s.heading("  Context") + "\n\n";
  out += "  " + s.label("Workspace: ") + " " + stored_or_hint(context.workspace) + "\n";
  out += "  " + s.label("Collection:") + " " + stored_or_hint(context.collection) + "\n";
  out += "\n  " + s.hint("Stored in: " + store.path().value_or("")) + "\n\n";
  term::print(out);
}

void run_context_clear() {
  if (auto saved = context_store().save(CliContext{}); !saved) {
    fail_command("Failed to clear context: " + saved.error().message);
  }
  print_success("Context cleared");
}

}  // namespace

void register_context_commands(Command& root, CommandDeps& deps) {
  const GlobalOptions& global = deps.global;
  auto& context = root.add({
      .use = "context",
      .short_help = "Show or clear persistent context",
      .action = [&global](const Words&) { run_context(global); },
  });
  context.add({
      .use = "clear",
      .short_help = "Clear all stored context",
      .action = [](const Words&) { run_context_clear(); },
  });
}

}  // namespace nuvrel::cli
