/*
 * Checks completion and the help listing against one small command tree, so that the different
 * choices they make about the same commands show up side by side. The completion tests compare the
 * entry list and then the candidates drawn from it; the listing tests compare the text without and
 * with colour.
 */
#include "shell/completion.h"
#include "shell/help_listing.h"

#include "cli/command_tree.h"
#include "support/scoped_profile.h"

#include <gtest/gtest.h>

namespace nuvrel::shell {
namespace {

using Strings = std::vector<std::string>;

/// A small tree with what completion and the listing treat specially:
/// aliases, a hidden command, mcp, version and the tree's own help.
std::unique_ptr<cli::CommandTree> small_tree() {
  auto tree = std::make_unique<cli::CommandTree>(cli::CommandSpec{.use = "nuvrel", .action = [](const cli::Words&) {}});
  auto& root = tree->root();
  auto noop = [](const cli::Words&) {};
  root.add({.use = "mcp", .short_help = "Start the MCP server (default)", .action = noop});
  root.add({.use = "version", .short_help = "Print the version", .action = noop});
  root.add({.use = "search <query>", .short_help = "Search pages", .action = noop});
  root.add({.use = "secret", .short_help = "Hidden", .action = noop, .hidden = true});
  // The subcommands are added as show, list, line, while the tests expect line, list, show, so
  // they also check the sorting by name.
  auto& page = root.add({.use = "page", .aliases = {"pages", "p"}, .short_help = "Manage pages"});
  page.add({.use = "show <guid>", .short_help = "Show a page", .action = noop});
  page.add({.use = "list", .short_help = "List pages", .action = noop});
  auto& line = page.add({.use = "line", .short_help = "Nested group"});
  // A third level, which completion must not reach: "page line " has no candidates.
  line.add({.use = "done", .action = noop});
  return tree;
}

// mcp, version and the hidden secret must be absent, and help must come once, among the built-ins.
// Each alias of page carries the same children as page itself.
TEST(CompletionTest, TreeFromTheCommands) {
  auto tree = small_tree();
  const Strings page_children{"line", "list", "show"};
  const std::vector<CompletionEntry> want{
      {"page", page_children}, {"pages", page_children}, {"p", page_children}, {"search", {}},
      {"exit", {}},            {"quit", {}},             {"clear", {}},        {"logo", {}},
      {"help", {}},
  };
  EXPECT_EQ(build_completer(tree->root()), want);
}

TEST(CompletionTest, Candidates) {
  auto tree = small_tree();
  const auto completer = build_completer(tree->root());
  struct Case {
    const char* before;
    const char* prefix;
    Strings want;
  };
  // The trailing space in before marks its last word as finished, and blanks alone count as an
  // empty line. With "pa" the alias p drops out, since it is shorter than the prefix.
  const Case cases[] = {
      {"", "", {"page", "pages", "p", "search", "exit", "quit", "clear", "logo", "help"}},
      {"", "pa", {"page", "pages"}},
      {"  ", "se", {"search"}},
      {"", "h", {"help"}},
      {"", "zz", {}},
      {"page ", "", {"line", "list", "show"}},
      {"pages ", "l", {"line", "list"}},
      {"p ", "s", {"show"}},
      {"search ", "", {}},
      {"page line ", "", {}},
      {"nothing ", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(complete(completer, c.before, c.prefix), c.want) << c.before << "|" << c.prefix;
}

// Unlike completion, the table shows version and the tree's own help; mcp and the hidden command
// stay out. The plain profile has to be set before the listing is built, because the expected text
// holds no escape sequences.
TEST(HelpListingTest, PlainText) {
  testing::ScopedProfile plain(term::ColorProfile::plain);
  auto tree = small_tree();
  const std::string want =
      "\n  Interactive Commands\n\n"
      "  All CLI commands work here without the 'nuvrel' prefix.\n"
      "  Examples:\n"
      "    workspace list\n"
      "    page show <guid>\n"
      "    search \"meeting notes\"\n"
      "    journal\n"
      "\n  Built-in\n\n"
      "  help          Show this help\n"
      "  help <command>  Show help for a specific command\n"
      "  clear         Clear screen\n"
      "  logo          Replay the startup animation\n"
      "  exit          Quit (also: quit, Ctrl-D)\n"
      "\n  Available Commands\n\n"
      "  help                         Help about any command\n"
      "  page (pages, p)              Manage pages\n"
      "  search                       Search pages\n"
      "  version                      Print the version\n"
      "\n";
  EXPECT_EQ(help_listing(tree->root()), want);
}

// Escape sequences take up no columns. "page (pages, p)" is 15 wide, so 13 spaces fill the column
// of 28 and one more separates it from the description: 14 in all, as in the plain text. Counting
// the escape bytes as width would shorten that gap.
TEST(HelpListingTest, PaddingIgnoresStyles) {
  testing::ScopedProfile colour(term::ColorProfile::truecolor);
  auto tree = small_tree();
  const std::string listing = help_listing(tree->root());
  EXPECT_NE(listing.find("  \x1b[1;38;2;230;237;243mpage (pages, p)\x1b[0m              Manage pages\n"), std::string::npos)
      << listing;
}

}  // namespace
}  // namespace nuvrel::shell
