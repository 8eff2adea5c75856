/*
 * Flattens the command tree into a list, parents before children, pairing each command with its
 * path and usable options. The root gets an empty path, and hidden commands are left out with
 * everything below them.
 */
#include "cli/command_index.h"

#include <algorithm>

namespace nuvrel::cli {
namespace {

void add_entries(const Command& cmd, Words path, std::vector<CommandEntry>& out) {
  std::vector<const Option*> options = cmd.options();
  const auto inherited = cmd.inherited_options();
  options.insert(options.end(), inherited.begin(), inherited.end());
  // Both lists arrive sorted, but joined end to end they need sorting again.
  std::ranges::sort(options, {}, &Option::long_name);
  out.push_back({&cmd, path, std::move(options)});
  for (const Command* child : cmd.children()) {
    Words child_path = path;
    child_path.push_back(child->name());
    add_entries(*child, std::move(child_path), out);
  }
}

}  // namespace

std::vector<CommandEntry> index_commands(const Command& root) {
  std::vector<CommandEntry> out;
  add_entries(root, {}, out);
  return out;
}

std::string join_path(const Words& path) {
  std::string out;
  // The space goes before each later word, so an empty path stays empty.
  for (const auto& word : path) out += (out.empty() ? "" : " ") + word;
  return out;
}

bool is_global_option(const Command& root, const Option* option) {
  return option->is_persistent() && root.owns(option);
}

}  // namespace nuvrel::cli
