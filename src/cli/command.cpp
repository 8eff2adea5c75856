/*
 * Builds the command tree on top of CLI11 and answers questions about it. Each Command wraps one
 * CLI11 parser: add creates the parser and the child together, and bind pairs an Option with the
 * CLI11 option that collects its words. Lookups by name go down through m_children, while paths
 * and persistent options are found by climbing m_parent.
 */
#include "cli/command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <set>

namespace nuvrel::cli {

// The name is the first word of use: "show <guid|name>" gives "show", and "status", without a
// space, is taken whole. It is cut from m_spec because spec has been moved from by then, which
// needs m_spec declared before m_name in the class.
Command::Command(CLI::App& app, CommandSpec spec, Command* parent)
    : m_app(&app),
      m_spec(std::move(spec)),
      m_name(m_spec.use.substr(0, m_spec.use.find(' '))),
      m_parent(parent) {
  // Positional words are collected here and checked against the command's
  // rule by the tree, which words its own messages.
  m_words =
      m_app->add_option("args")->allow_extra_args()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  flag("-h,--help", m_help, "help for " + m_name);
}

Command::~Command() = default;

// The name and aliases are read before spec is moved into the child. Children are held by pointer,
// so the returned reference stays valid when more are added.
Command& Command::add(CommandSpec spec) {
  const std::string name = spec.use.substr(0, spec.use.find(' '));
  CLI::App* app = m_app->add_subcommand(name);
  for (const auto& alias : spec.aliases) app->alias(alias);
  m_children.push_back(std::make_unique<Command>(*app, std::move(spec), this));
  return *m_children.back();
}

// The target's type decides between a flag and an option with a value. The Option lives on the
// heap, so the returned reference survives growth of m_options.
Option& Command::bind(std::string_view names, Option::Target target, std::string help) {
  auto option = std::make_unique<Option>(names, target, std::move(help));
  CLI::Option* parsed = nullptr;
  if (option->is_flag()) {
    parsed = m_app->add_flag(std::string(names));
  } else {
    parsed = m_app->add_option(std::string(names))->expected(1);
  }
  // Values are converted by Option::assign, which words the errors; CLI11
  // only collects the words.
  parsed->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  m_options.push_back({std::move(option), parsed});
  return *m_options.back().option;
}

Option& Command::flag(std::string_view names, bool& target, std::string help) {
  return bind(names, &target, std::move(help));
}

Option& Command::option(std::string_view names, std::int64_t& target, std::string help) {
  return bind(names, &target, std::move(help));
}

Option& Command::option(std::string_view names, std::string& target, std::string help) {
  return bind(names, &target, std::move(help));
}

Option& Command::option(std::string_view names, std::vector<std::string>& target, std::string help) {
  return bind(names, &target, std::move(help));
}

// Climbs to the root first, so the names come out from the root down.
std::string Command::path() const { return m_parent ? m_parent->path() + " " + m_name : m_name; }

std::string Command::use_line() const {
  std::string line = m_parent ? m_parent->path() + " " + m_spec.use : m_spec.use;
  // A use text that already places "[flags]" itself does not get a second one.
  if (m_spec.flags_in_use_line && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::vector<const Command*> Command::children(bool include_hidden) const {
  std::vector<const Command*> out;
  for (const auto& child : m_children)
    if (include_hidden || !child->m_spec.hidden) out.push_back(child.get());
  std::ranges::sort(out, {}, &Command::name);
  return out;
}

// Looks one level down only. Hidden commands are found too, and the first registered match wins.
Command* Command::find(std::string_view name_or_alias) const {
  for (const auto& child : m_children) {
    if (child->m_name == name_or_alias ||
        std::ranges::find(child->m_spec.aliases, name_or_alias) != child->m_spec.aliases.end())
      return child.get();
  }
  return nullptr;
}

// Each name is looked up below the previous match. An empty path returns this command itself.
Command* Command::find_path(const Words& names) {
  Command* cmd = this;
  for (const auto& name : names) {
    cmd = cmd->find(name);
    if (!cmd) return nullptr;
  }
  return cmd;
}

// Leads from a CLI11 parser back to the direct child that wraps it, comparing by address.
Command* Command::child_for(const CLI::App* app) const {
  for (const auto& child : m_children)
    if (child->m_app == app) return child.get();
  return nullptr;
}

std::vector<const Option*> Command::options() const {
  std::vector<const Option*> out;
  for (const auto& bound : m_options) out.push_back(bound.option.get());
  std::ranges::sort(out, {}, &Option::long_name);
  return out;
}

// Walks from the nearest ancestor up, so the closest option wins a shared name. If this command
// has its own "limit", a persistent "limit" on its parent is left out.
std::vector<const Option*> Command::inherited_options() const {
  std::set<std::string_view> shadowed;
  for (const auto& bound : m_options) shadowed.insert(bound.option->long_name());
  std::vector<const Option*> out;
  for (const Command* up = m_parent; up; up = up->m_parent) {
    for (const auto& bound : up->m_options) {
      // insert reports false for a name already seen. The persistence test comes first, so an
      // ancestor's private option is not recorded and hides nothing.
      if (bound.option->is_persistent() && shadowed.insert(bound.option->long_name()).second)
        out.push_back(bound.option.get());
    }
  }
  std::ranges::sort(out, {}, &Option::long_name);
  return out;
}

// Compares addresses, not names: every command has its own "help", and only its own object counts.
bool Command::owns(const Option* option) const {
  return std::ranges::any_of(m_options, [&](const Bound& bound) { return bound.option.get() == option; });
}

// Follows the same precedence as inherited_options. An own option matches whether persistent or
// not; an ancestor's has to be persistent.
Option* Command::find_option(std::string_view long_name) {
  for (auto& bound : m_options)
    if (bound.option->long_name() == long_name) return bound.option.get();
  for (Command* up = m_parent; up; up = up->m_parent) {
    for (auto& bound : up->m_options)
      if (bound.option->is_persistent() && bound.option->long_name() == long_name) return bound.option.get();
  }
  return nullptr;
}

}  // namespace nuvrel::cli
