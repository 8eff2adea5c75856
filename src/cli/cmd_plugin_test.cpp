/*
 * Runs the plugin commands through the command harness against canned tool answers, comparing the
 * printed text, the exit status and, where a case lists them, the tool calls made. List and show
 * check how answers become tables and sections. Update takes its new value from piped text in one
 * table of cases and from a real file in a separate test. That last test keeps one harness for
 * three runs, so the calls it records add up.
 */
#include "support/command_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nuvrel::test {
namespace {

using boost::json::object;

// One fixed rule serves the Config, Code and CSS headings alike; its length does not follow the
// heading.
const std::string k_rule = "  ────────────────────────────────────────\n";

// The body must bring its own final line break, since the one added here makes the blank line
// after the section: "run();\n" becomes the code line followed by an empty one.
std::string section(const std::string& heading, const std::string& body) {
  return "  " + heading + "\n" + k_rule + body + "\n";
}

// The list case has collection plugins first in the answer and Clock, the global one, first in the
// table. Its empty type has to print as "global".
TEST(PluginCommands, ListAndShow) {
  // Has no outer braces, so that each show case can append its own config member and close the
  // object. The empty css is what makes the CSS sections read "(empty)".
  const std::string code = R"("guid":"G1","name":"Clock","code":"run();","css":"")";
  run_command_cases({
      {"list: global plugins first, empty type is global", {"-w", "W1", "plugins", "list"},
       {{"list_plugins", R"({"collection_plugins":[{"guid":"G2","name":"Board","type":"kanban"}],)"
                         R"("global_plugins":[{"guid":"G1","name":"Clock","type":""}]})"}},
       "\n  Plugins\n\n"
       "  Name   GUID  Type    \n"
       "  ─────  ────  ──────  \n"
       "  Clock  G1    global  \n"
       "  Board  G2    kanban  \n\n",
       0, std::vector<ToolCall>{{"list_plugins", object{{"workspace", "W1"}}}}},
      {"show with an empty config object", {"-w", "W1", "plugin", "show", "Clock"},
       {{"get_plugin_code", "{" + code + R"(,"config":{}})"}},
       "\n  Clock  G1\n\n" + section("Config", "  (empty)\n") + section("Code", "run();\n") +
           section("CSS", "  (empty)\n"),
       0, std::vector<ToolCall>{{"get_plugin_code", object{{"workspace", "W1"}, {"plugin", "Clock"}}}}},
      {"show with a null config", {"-w", "W1", "plugin", "show", "Clock"},
       {{"get_plugin_code", "{" + code + R"(,"config":null})"}},
       "\n  Clock  G1\n\n" + section("Config", "  (empty)\n") + section("Code", "run();\n") +
           section("CSS", "  (empty)\n")},
      {"show with a config object re-indented", {"-w", "W1", "plugin", "show", "Clock"},
       {{"get_plugin_code", "{" + code + R"(,"config":{"b":[1],"a":"<x>"}})"}},
       "\n  Clock  G1\n\n" +
           section("Config", "{\n  \"a\": \"\\u003cx\\u003e\",\n  \"b\": [\n    1\n  ]\n}\n") +
           section("Code", "run();\n") + section("CSS", "  (empty)\n")},
      {"show, answer of another shape", {"-w", "W1", "plugin", "show", "Clock"}, {{"get_plugin_code", "[]"}},
       "[]\n"},
      {"show failure", {"-w", "W1", "plugin", "show", "Nope"}, {{"get_plugin_code", "plugin not found", true}},
       "  ✗ plugin not found\n", 1},
  });
}

TEST(PluginCommands, UpdateFromPipedText) {
  // An empty ToolCall list demands that the tool was not reached, as for missing input or the
  // cut-off config. The valid config must arrive as the text that was piped, leading space and
  // final line break included. When there is no previous value to show, the blank line before the
  // block goes too; previous code starts at the left edge, previous config gets a two-space
  // margin.
  run_command_cases({
      {"code: previous code shown as text", {"-w", "W1", "plugin", "update", "code", "Clock"},
       {{"update_plugin_code", R"({"previous_code":"old();"})"}},
       "\n  Previous value:\nold();\n\n  ✓ Updated code for Clock\n\n", 0,
       std::vector<ToolCall>{
           {"update_plugin_code", object{{"workspace", "W1"}, {"plugin", "Clock"}, {"code", "new();\n"}}}},
       "new();\n"},
      {"config: previous object indented with a margin", {"-w", "W1", "plugin", "update", "config", "Clock"},
       {{"update_plugin_json_config", R"({"previous_config":{"a":1}})"}},
       "\n  Previous value:\n  {\n    \"a\": 1\n  }\n\n  ✓ Updated config for Clock\n\n", 0,
       std::vector<ToolCall>{{"update_plugin_json_config",
                              object{{"workspace", "W1"}, {"plugin", "Clock"}, {"config", " {\"a\": 2}\n"}}}},
       " {\"a\": 2}\n"},
      {"css: empty previous value prints no block", {"-w", "W1", "plugin", "update", "css", "Clock"},
       {{"update_plugin_css", R"({"previous_css":""})"}}, "  ✓ Updated CSS for Clock\n\n", 0, std::nullopt,
       "a{}"},
      {"null previous value prints no block", {"-w", "W1", "plugin", "update", "css", "Clock"},
       {{"update_plugin_css", R"({"previous_css":null})"}}, "  ✓ Updated CSS for Clock\n\n", 0, std::nullopt,
       "a{}"},
      {"an answer that is not JSON", {"-w", "W1", "plugin", "update", "css", "Clock"},
       {{"update_plugin_css", "saved"}}, "  ✓ Updated CSS for Clock\n\n", 0, std::nullopt, "a{}"},
      {"--json prints the answer", {"-w", "W1", "--json", "plugin", "update", "css", "Clock"},
       {{"update_plugin_css", R"({"previous_css":"b{}"})"}}, "{\n  \"previous_css\": \"b{}\"\n}\n", 0,
       std::nullopt, "a{}"},
      {"nothing piped", {"-w", "W1", "plugin", "update", "code", "Clock"}, {},
       "  ✗ No code provided. Use --file or pipe via stdin.\n", 1, std::vector<ToolCall>{}},
      {"nothing piped for css", {"-w", "W1", "plugin", "update", "css", "Clock"}, {},
       "  ✗ No CSS provided. Use --file or pipe via stdin.\n", 1, std::vector<ToolCall>{}},
      {"config cut off in the middle", {"-w", "W1", "plugin", "update", "config", "Clock"}, {},
       "  ✗ Invalid JSON config\n", 1, std::vector<ToolCall>{}, "{\"a\": "},
      {"tool failure", {"-w", "W1", "plugin", "update", "code", "Clock"},
       {{"update_plugin_code", "syntax error", true}}, "  ✗ syntax error\n", 1, std::nullopt, "x"},
  });
}

TEST(PluginCommands, UpdateFromFile) {
  TempDir dir;
  const std::string config = dir.path() + "/config.json";
  // The unnamed stream is destroyed at the end of this statement, which writes the text out and
  // closes the file before the command opens it.
  std::ofstream(config) << "{\"theme\": \"dark\"}";
  CommandHarness h;
  h.answer("update_plugin_json_config", "{}");
  // Text is piped in as well, to show that --file takes precedence over it.
  auto r = h.run({"-w", "W1", "plugin", "update", "config", "Clock", "--file", config}, "ignored");
  EXPECT_EQ(r.out, "  ✓ Updated config for Clock\n\n");
  ASSERT_EQ(h.calls().size(), 1u);
  EXPECT_EQ(h.calls()[0].arguments.at("config"), "{\"theme\": \"dark\"}");

  r = h.run({"-w", "W1", "plugin", "update", "code", "Clock", "--file", dir.path() + "/missing.js"});
  EXPECT_EQ(r.out, "  ✗ Failed to read file: open " + dir.path() + "/missing.js: no such file or directory\n");
  EXPECT_EQ(r.exit_code, 1);

  // At a terminal nothing is read and nothing is waited for.
  r = h.run({"-w", "W1", "plugin", "update", "code", "Clock"}, {}, /*terminal_input=*/true);
  EXPECT_EQ(r.out, "  ✗ No code provided. Use --file or pipe via stdin.\n");
  // Still the single call of the first run: neither the missing file nor the terminal case got as
  // far as the tool.
  EXPECT_EQ(h.calls().size(), 1u);
}

}  // namespace
}  // namespace nuvrel::test
