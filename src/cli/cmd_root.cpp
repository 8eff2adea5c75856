/*
 * Builds the command tree: a root that starts the hub when run bare, options bound to the shared
 * deps, and the command groups attached to it.
 */
#include "cli/commands.h"

#include "term/style.h"

namespace nuvrel::cli {
namespace {

constexpr const char* k_root_short_help =
    "Nuvrel CLI & MCP Server \u2014 connect AI agents and your terminal to Nuvrel";

constexpr const char* k_root_long_help =
    "Nuvrel CLI serves as both an MCP server for AI agents and a command-line\n"
    "tool for direct workspace manipulation.\n"
    "\n"
    "Run without arguments to start the MCP server. Use subcommands to interact\n"
    "with a running instance from the command line.";

}  // namespace

// Actions and hooks keep references to deps, which must therefore outlive the returned tree.
std::unique_ptr<CommandTree> build_command_tree(CommandDeps& deps) {
  auto tree = std::make_unique<CommandTree>(CommandSpec{
      .use = "nuvrel",
      .short_help = k_root_short_help,
      .long_help = k_root_long_help,
      .args = PositionalRule::none(),
      .action = [&deps](const Words&) { deps.start_hub(); },
  });
  Command& root = tree->root();
  bind_global_options(root, deps.global);
  bind_hub_options(root, deps.hub);
  // Done in a hook because no_color has its final value only after the command line is parsed.
  tree->set_pre_run([&deps] {
    if (deps.global.no_color) term::styles().set_profile(term::ColorProfile::plain);
  });
  for (const RegisterCommands register_group : k_command_groups) register_group(root, deps);
  return tree;
}

}  // namespace nuvrel::cli
