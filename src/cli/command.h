#pragma once

#include "cli/option.h"
#include "cli/positional_rule.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

/// The command tree: records of commands with their options, parsed by CLI11
/// through CommandTree (command_tree.h).
///
/// Adding a command group (cmd_version.cpp is the smallest example):
///
///  1. Write cli/cmd_<group>.cpp with one function:
///
///       void register_page_commands(Command& root, CommandDeps& deps) {
///         Command& page = root.add({.use = "page", .aliases = {"pages"},
///                                   .short_help = "Manage pages (records)"});
///         auto& opts = page.own<PageListOptions>();  // lives as long as the tree
///         Command& list = page.add({
///             .use = "list",
///             .short_help = "List pages in a collection",
///             .action = [&deps, &opts](const Words& args) { run_page_list(deps, opts, args); },
///         });
///         list.option("--limit", opts.limit, "Maximum number of pages");
///       }
///
///     An action is a plain function of the options it reads and its
///     positional words (already checked against `.args`); on failure it
///     prints its message (term::print_error) and throws CliExit{1}.
///  2. Declare the function in cli/commands.h and add it, with the name and
///     aliases of its command, to k_command_groups there;
///     build_command_tree() registers every group.
namespace nuvrel::cli {

using Words = std::vector<std::string>;

/// What a command does with its positional words once its options are set.
using Action = std::function<void(const Words& args)>;

/// The record of one command.
struct CommandSpec {
  /// "show <guid|name>": the first word is the command's name, the rest is
  /// shown in help.
  std::string use{};
  std::vector<std::string> aliases{};
  std::string short_help{};
  /// Shown at the top of the command's help; the short help when empty.
  std::string long_help{};
  PositionalRule args = PositionalRule::any();
  /// Empty for a pure group: run without a subcommand, it prints its help.
  Action action{};
  /// Left out of help listings, suggestions and completion.
  bool hidden = false;
  /// Whether the usage line ends in " [flags]".
  bool flags_in_use_line = true;
};

class Command {
 public:
  /// Used by CommandTree and add(); `app` is this command's CLI11 parser.
  Command(CLI::App& app, CommandSpec spec, Command* parent);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  /// Adds a subcommand and returns it.
  Command& add(CommandSpec spec);

  /// Binds options. The variable's value now is the default; the variable
  /// must outlive the tree (see own()).
  Option& flag(std::string_view names, bool& target, std::string help);
  Option& option(std::string_view names, std::int64_t& target, std::string help);
  Option& option(std::string_view names, std::string& target, std::string help);
  /// A repeatable option: every occurrence adds one value.
  Option& option(std::string_view names, std::vector<std::string>& target, std::string help);

  /// A value owned by this command for the tree's lifetime, typically the
  /// options record of a group.
  template <class T>
  T& own() {
    auto value = std::make_shared<T>();
    T& ref = *value;
    m_owned.push_back(std::move(value));
    return ref;
  }

  const std::string& name() const { return m_name; }
  const CommandSpec& spec() const { return m_spec; }
  /// "nuvrel page list".
  std::string path() const;
  /// "nuvrel page list [flags]" as usage shows it.
  std::string use_line() const;
  Command* parent() const { return m_parent; }
  bool runnable() const { return static_cast<bool>(m_spec.action); }

  /// Subcommands in name order; the visible ones only unless asked.
  std::vector<const Command*> children(bool include_hidden = false) const;
  /// The direct subcommand with this name or alias.
  Command* find(std::string_view name_or_alias) const;
  /// The descendant at this path of names or aliases ("page", "list").
  Command* find_path(const Words& names);

  /// This command's own options, in name order.
  std::vector<const Option*> options() const;
  /// Persistent options of the ancestors that this command does not shadow.
  std::vector<const Option*> inherited_options() const;
  /// Whether the option is one of this command's own.
  bool owns(const Option* option) const;
  /// The option with this long name: own first, then inherited.
  Option* find_option(std::string_view long_name);

  /// Whether -h/--help was given on the last run.
  bool help_requested() const { return m_help; }

 private:
  friend class CommandTree;
  struct Bound {
    std::unique_ptr<Option> option;
    CLI::Option* parsed;
  };

  Option& bind(std::string_view names, Option::Target target, std::string help);
  Command* child_for(const CLI::App* app) const;

  CLI::App* m_app;
  CommandSpec m_spec;
  std::string m_name;
  Command* m_parent;
  std::vector<std::unique_ptr<Command>> m_children;
  std::vector<Bound> m_options;
  CLI::Option* m_words = nullptr;
  bool m_help = false;
  std::vector<std::shared_ptr<void>> m_owned;
};

}  // namespace nuvrel::cli
