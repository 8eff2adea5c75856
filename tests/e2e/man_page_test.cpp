// The generated manual page as man shows it.

#include "cli/command_index.h"
#include "cli/commands.h"
#include "support/find_tool.h"
#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace nuvrel::test {
namespace {

const std::string k_page = std::string(NUVREL_BUILD_DIR) + "/docs/nuvrelcli.1.gz";

// man renders for a wide terminal so that no heading is broken.
RunResult man(const std::vector<std::string>& args) {
  const auto tool = find_tool("man");
  return run_program(*tool, args, {.env = {{"MANWIDTH", "200"}, {"MAN_KEEP_FORMATTING", ""}, {"LC_ALL", "C.UTF-8"}}});
}

TEST(ManPageTest, RendersWithoutWarnings) {
  if (!find_tool("man")) GTEST_SKIP() << "man is not installed (scripts/setup installs man-db)";
  // The check lintian makes of every manual page.
  const auto r = man({"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", k_page});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// Runs of spaces as one: man justifies the lines it fills.
std::string squeezed(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

TEST(ManPageTest, DescribesEveryCommandAndOption) {
  if (!find_tool("man")) GTEST_SKIP() << "man is not installed (scripts/setup installs man-db)";
  const auto r = man({"-l", k_page});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = squeezed(r.out);
  EXPECT_NE(text.find("nuvrelcli - Nuvrel CLI & MCP Server \u2014 connect AI agents"), std::string::npos) << text;

  cli::GlobalOptions global;
  cli::HubOptions hub;
  cli::CommandDeps deps{global, hub, [] {}};
  const auto tree = cli::build_command_tree(deps);
  for (const auto& entry : cli::index_commands(tree->root())) {
    if (!entry.path.empty()) {
      const std::string heading = "\n nuvrelcli " + cli::join_path(entry.path) + "\n";
      EXPECT_NE(text.find(heading), std::string::npos) << "no section for " << heading;
      // The help the command shows, as its own help output does: the long
      // one when it has one.
      const auto& spec = entry.command->spec();
      const std::string help = spec.long_help.empty() ? spec.short_help : spec.long_help;
      const std::string start = squeezed(help.substr(0, std::min(help.find('\n'), std::size_t{40})));
      EXPECT_NE(text.find(start), std::string::npos) << cli::join_path(entry.path) << ": " << start;
    }
    for (const cli::Option* option : entry.options)
      EXPECT_NE(text.find("--" + option->long_name()), std::string::npos) << option->long_name();
  }
}

}  // namespace
}  // namespace nuvrel::test
