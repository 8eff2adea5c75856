// The table of command groups, and the tree built for one command line: a
// command line that names a group is run by a tree holding that group alone,
// and must come out exactly as it does with the whole tree.

#include "cli/commands.h"
#include "support/command_harness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace nuvrel::cli {
namespace {

using test::CommandHarness;

std::vector<std::string> added_names(const CommandGroup& group) {
  GlobalOptions global;
  HubOptions hub;
  CommandDeps deps{global, hub, [] {}};
  CommandTree tree(CommandSpec{.use = "nuvrel"});
  group.add(tree.root(), deps);
  std::vector<std::string> names;
  for (const Command* child : tree.root().children(true)) {
    if (child->name() == "help") continue;
    names.push_back(child->name());
    names.insert(names.end(), child->spec().aliases.begin(), child->spec().aliases.end());
  }
  return names;
}

TEST(CommandGroups, TheTableNamesTheOneCommandEachGroupAdds) {
  for (const CommandGroup& group : k_command_groups) {
    std::vector<std::string> listed;
    for (const auto name : group.names) {
      if (!name.empty()) listed.emplace_back(name);
    }
    EXPECT_EQ(added_names(group), listed);
  }
}

// A tree holding one group reads option words by the shapes of its own
// options; the whole tree by those of all of them. They agree only while no
// name takes a value in one place and is a flag in another.
TEST(CommandGroups, EveryOptionNameHasOneShapeInTheWholeTree) {
  CommandHarness whole;
  std::map<std::string, bool> takes_value;
  std::map<std::string, std::string> long_of_short;
  std::vector<const Command*> todo{&whole.tree().root()};
  while (!todo.empty()) {
    const Command* cmd = todo.back();
    todo.pop_back();
    for (const Option* option : cmd->options()) {
      const auto [it, added] = takes_value.emplace(option->long_name(), !option->is_flag());
      EXPECT_EQ(it->second, !option->is_flag()) << "--" << option->long_name() << " in " << cmd->path();
      if (option->short_name().empty()) continue;
      const auto [sit, sadded] = long_of_short.emplace(option->short_name(), option->long_name());
      EXPECT_EQ(sit->second, option->long_name()) << "-" << option->short_name() << " in " << cmd->path();
    }
    for (const Command* child : cmd->children(true)) todo.push_back(child);
  }
}

TEST(CommandGroups, AGroupAloneRunsItsCommandLineAsTheWholeTreeDoes) {
  struct Case {
    std::vector<std::string> args;
    bool one_group;
  };
  const std::size_t whole_size = CommandHarness().tree().root().children(true).size();
  const Case cases[] = {
      {{"page", "list"}, true},
      {{"-w", "W1", "-c", "C1", "page", "list", "--limit", "3"}, true},
      {{"--port=5", "--workspace", "W1", "-c=C1", "pages", "list"}, true},
      {{"-vqw", "W1", "ws", "list"}, true},
      {{"-qp", "5", "version"}, true},
      {{"version", "extra"}, true},
      {{"page"}, true},
      {{"page", "--help"}, true},
      {{"page", "lst"}, true},
      {{"page", "list", "--limit"}, true},
      {{"page", "insert", "--content", "-x", "--type", "text"}, true},
      {{"status", "--out", "x"}, false},
      {{"page", "list", "--nope"}, false},
      {{"page", "list", "-z"}, false},
      {{"--nope", "page", "list"}, false},
      {{"help", "page", "list"}, false},
      {{"pag", "list"}, false},
      {{"--", "page"}, false},
      {{"-h"}, false},
      {{}, false},
  };
  const std::vector<test::HarnessAnswer> answers{
      {"list_workspaces", R"({"workspaces":[{"guid":"W1","name":"Home"}]})"},
      {"list_collections", R"({"collections":[{"guid":"C1","name":"Notes"}]})"},
      {"list_records", R"({"records":[{"guid":"P1","name":"First"}]})"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& word : c.args) line += " " + word;
    SCOPED_TRACE(line);
    CommandHarness whole;
    CommandHarness part(c.args);
    EXPECT_EQ(part.tree().root().children(true).size(), c.one_group ? 2 : whole_size);
    for (const auto& a : answers) {
      whole.answer(a.tool, a.text);
      part.answer(a.tool, a.text);
    }
    if (c.args.empty()) continue;  // the root's action starts the hub
    const auto expected = whole.run(c.args);
    const auto got = part.run(c.args);
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.err, expected.err);
    EXPECT_EQ(got.exit_code, expected.exit_code);
    EXPECT_EQ(part.calls(), whole.calls());
  }
}

}  // namespace
}  // namespace nuvrel::cli
