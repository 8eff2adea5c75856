/*
 * Checks the theme commands by their printed text, using canned tool answers. The case table
 * covers list, get and set with their JSON, odd-shape and failure paths, and some cases also pin
 * the arguments sent. A separate test runs the bare group through CommandHarness.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

TEST(ThemeCommands, ListGetSet) {
  // The ids t1 and t2 are in the answer but not in the expected list. Without an appearance the
  // Mode line goes away, and a number where a name belongs makes get print the answer unchanged.
  // Only the failure case expects exit code 1.
  run_command_cases({
      {"list shows names only", {"-w", "W1", "theme", "list"},
       {{"list_themes", R"({"themes":[{"name":"Solarized Dark","id":"t1"},{"name":"Paper","id":"t2"}]})"}},
       "\n  Available Themes\n\n  Solarized Dark\n  Paper\n\n  2 themes\n\n", 0,
       std::vector<ToolCall>{{"list_themes", object{{"workspace", "W1"}}}}},
      {"list, none", {"-w", "W1", "theme", "list"}, {{"list_themes", R"({"themes":[]})"}},
       "\n  Available Themes\n\n\n  0 themes\n\n"},
      {"get with a mode", {"-w", "W1", "theme", "get"},
       {{"get_theme", R"({"dark_theme":"Night","light_theme":"Paper","appearance":"system"})"}},
       "\n  Dark:   Night\n  Light:  Paper\n  Mode:   system\n\n", 0,
       std::vector<ToolCall>{{"get_theme", object{{"workspace", "W1"}}}}},
      {"get without a mode", {"-w", "W1", "theme", "get"},
       {{"get_theme", R"({"dark_theme":"Night","light_theme":"Paper"})"}}, "\n  Dark:   Night\n  Light:  Paper\n\n"},
      {"get, answer of another shape", {"-w", "W1", "theme", "get"}, {{"get_theme", R"({"dark_theme":3})"}},
       "{\"dark_theme\":3}\n"},
      {"set joins the words", {"-w", "W1", "theme", "set", "Solarized", "Dark"}, {{"set_theme", "ok"}},
       "  ✓ Theme set to Solarized Dark\n\n", 0,
       std::vector<ToolCall>{{"set_theme", object{{"workspace", "W1"}, {"theme", "Solarized Dark"}}}}},
      {"set --json", {"-w", "W1", "--json", "theme", "set", "Paper"}, {{"set_theme", R"({"theme":"Paper"})"}},
       "{\n  \"theme\": \"Paper\"\n}\n"},
      {"set failure", {"-w", "W1", "theme", "set", "Nope"}, {{"set_theme", "unknown theme: Nope", true}},
       "  ✗ unknown theme: Nope\n", 1},
  });
}

TEST(ThemeCommands, GroupPrintsHelp) {
  CommandHarness h;
  const auto r = h.run({"theme"});
  EXPECT_EQ(r.exit_code, 0);
  // Compares only the opening of the help, so changes to the usage or option sections below do not
  // break this test.
  EXPECT_TRUE(r.out.starts_with("List available themes, show the current theme, or switch to a different one.\n"))
      << r.out;
  // Printing help must not reach for a tool, so it works without a canned answer.
  EXPECT_TRUE(h.calls().empty());
}

}  // namespace
}  // namespace nuvrel::test
