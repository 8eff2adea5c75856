#include "cli/commands.h"

#include "term/style.h"

#include <map>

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

/// The root option a word names ("--port", "--port=1", "-p"), if any.
const Option* root_option(const Command& root, std::string_view name, bool is_long) {
  for (const Option* option : root.options()) {
    if ((is_long ? option->long_name() : option->short_name()) == name) return option;
  }
  return nullptr;
}

/// The group that `args` runs, when only root options come before its name:
/// then nothing else in the tree can change how the line parses.
const CommandGroup* named_group(const Command& root, const Words& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word == "--" || word == "-") return nullptr;
    if (word.starts_with("--")) {
      const auto eq = word.find('=');
      const Option* option = root_option(root, word.substr(2, eq - 2), true);
      if (!option) return nullptr;
      if (!option->is_flag() && eq == std::string_view::npos) ++i;
      continue;
    }
    if (word.starts_with("-")) {
      // A cluster of short flags; the first that takes a value takes the
      // rest of the word, or the next word when it is the last letter.
      for (std::size_t k = 1; k < word.size(); ++k) {
        const Option* option = root_option(root, word.substr(k, 1), false);
        if (!option) return nullptr;
        if (!option->is_flag()) {
          if (k + 1 == word.size()) ++i;
          break;
        }
      }
      continue;
    }
    for (const CommandGroup& group : k_command_groups) {
      for (const std::string_view name : group.names) {
        if (!name.empty() && name == word) return &group;
      }
    }
    return nullptr;
  }
  return nullptr;
}

/// Every option name in the tree ("--port", "-p"), and whether it takes a
/// value.
void collect_options(const Command& cmd, std::map<std::string, bool, std::less<>>& takes_value) {
  for (const Option* option : cmd.options()) {
    takes_value["--" + option->long_name()] = !option->is_flag();
    if (!option->short_name().empty()) takes_value["-" + option->short_name()] = !option->is_flag();
  }
  for (const Command* child : cmd.children(true)) collect_options(*child, takes_value);
}

/// Whether every option word of `args` names an option of the tree. A word
/// naming none is an error with any tree, but which error depends on the
/// options of the groups left out.
bool options_known(const Command& root, const Words& args) {
  std::map<std::string, bool, std::less<>> takes_value;
  collect_options(root, takes_value);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word == "--") return true;
    if (word.size() < 2 || word[0] != '-') continue;
    if (word.starts_with("--")) {
      const auto eq = word.find('=');
      const auto it = takes_value.find(word.substr(0, eq));
      if (it == takes_value.end()) return false;
      if (it->second && eq == std::string_view::npos) ++i;
      continue;
    }
    for (std::size_t k = 1; k < word.size(); ++k) {
      const auto it = takes_value.find(std::string{'-', word[k]});
      if (it == takes_value.end()) return false;
      if (it->second) {
        if (k + 1 == word.size()) ++i;
        break;
      }
    }
  }
  return true;
}

std::unique_ptr<CommandTree> build_root(CommandDeps& deps) {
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
  tree->set_pre_run([&deps] {
    if (deps.global.no_color) term::styles().set_profile(term::ColorProfile::plain);
  });
  return tree;
}

}  // namespace

std::unique_ptr<CommandTree> build_command_tree(CommandDeps& deps) {
  auto tree = build_root(deps);
  complete_command_tree(*tree, deps);
  return tree;
}

std::unique_ptr<CommandTree> build_command_tree(CommandDeps& deps, const Words& args) {
  auto tree = build_root(deps);
  const CommandGroup* group = named_group(tree->root(), args);
  if (group) group->add(tree->root(), deps);
  if (!group || !options_known(tree->root(), args)) complete_command_tree(*tree, deps);
  return tree;
}

void complete_command_tree(CommandTree& tree, CommandDeps& deps) {
  Command& root = tree.root();
  for (const CommandGroup& group : k_command_groups) {
    if (!root.find(group.names[0])) group.add(root, deps);
  }
}

}  // namespace nuvrel::cli
