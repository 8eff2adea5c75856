/*
 * Flattens the command tree into a list of first words with their followers, then answers each
 * request by filtering that list by prefix. build_completer makes the list and the caller hands it
 * to complete, which keeps no state of its own. Candidates come out in list order.
 */
#include "shell/completion.h"

#include "shell/split_args.h"

#include <algorithm>
#include <array>

namespace nuvrel::shell {

namespace {

// help stands in both lists: it is skipped as a command and added as a built-in, so it is offered
// once.
constexpr std::array<std::string_view, 3> k_left_out = {"mcp", "help", "version"};
constexpr std::array<std::string_view, 5> k_built_ins = {"exit", "quit", "clear", "logo", "help"};

std::vector<std::string> with_prefix(const std::vector<std::string>& words, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& word : words)
    if (word.starts_with(prefix)) out.push_back(word);
  return out;
}

}  // namespace

std::vector<CompletionEntry> build_completer(const cli::Command& root) {
  std::vector<CompletionEntry> tree;
  for (const cli::Command* cmd : root.children()) {
    if (std::ranges::find(k_left_out, cmd->name()) != k_left_out.end()) continue;
    const auto subs = cmd->children();
    if (subs.empty()) {
      tree.push_back({cmd->name(), {}});
      continue;
    }
    std::vector<std::string> children;
    for (const cli::Command* sub : subs) children.push_back(sub->name());
    tree.push_back({cmd->name(), children});
    for (const auto& alias : cmd->spec().aliases) tree.push_back({alias, children});
  }
  for (const auto word : k_built_ins) tree.push_back({std::string(word), {}});
  return tree;
}

std::vector<std::string> complete(const std::vector<CompletionEntry>& tree, std::string_view before,
                                  std::string_view prefix) {
  const auto words = split_args(before);
  if (words.empty()) {
    std::vector<std::string> first;
    for (const auto& entry : tree) first.push_back(entry.word);
    return with_prefix(first, prefix);
  }
  // Two or more finished words, as in "page line ", give nothing. A single one must equal an entry
  // in full, so "pag " finds no subcommands.
  if (words.size() != 1) return {};
  const auto entry = std::ranges::find(tree, words.front(), &CompletionEntry::word);
  return entry == tree.end() ? std::vector<std::string>{} : with_prefix(entry->children, prefix);
}

}  // namespace nuvrel::shell
