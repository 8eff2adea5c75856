// use, context and the workspace resolution every workspace command runs
// first, with the context file in a HOME of the test's own.

#include "e2e/client_env.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

// The second name has a letter whose case folding is special, and two entries leave no single
// workspace to fall back on.
const std::string k_two_workspaces =
    R"({"workspaces":[{"guid":"W1","name":"Main"},{"guid":"W2","name":"Straße"}]})";

// The runs build on each other through the context file, so their order matters: the workspace
// chosen first decides where the collection is looked up.
TEST(UseCommands, StoreGuidsAndClearTheCollectionOnANewWorkspace) {
  ClientEnv env;
  env.answer("list_workspaces", k_two_workspaces);
  env.answer("list_collections", R"({"collections":[{"guid":"C1","name":"Tasks"}]})");
  // OLD was stored together with W1, so it must not survive the switch to W2.
  env.write_context(R"({"workspace":"W1","collection":"OLD"})");

  // Simple case folding: "STRASSE" is not "Straße", "STRAẞE" is.
  auto r = env.run({"use", "workspace", "STRAẞE"});
  EXPECT_EQ(r.out, "  ✓ Workspace set to Straße\n\n");
  EXPECT_EQ(r.exit_code, 0);
  // The GUID is stored, not the typed name. An unset member is left out rather than written empty,
  // and the file has no final newline.
  EXPECT_EQ(env.read_context(), "{\n  \"workspace\": \"W2\"\n}");

  r = env.run({"use", "collection", "tasks"});
  EXPECT_EQ(r.out, "  ✓ Collection set to Tasks\n\n");
  EXPECT_EQ(env.read_context(), "{\n  \"workspace\": \"W2\",\n  \"collection\": \"C1\"\n}");
  // The stored workspace chose where the collection was looked up.
  EXPECT_EQ(env.calls("list_collections"), (std::vector<object>{{{"workspace", "W2"}}}));

  // Simple folding maps one letter to one letter, so "SS" can never match "ß".
  r = env.run({"use", "workspace", "STRASSE"});
  EXPECT_EQ(r.out,
            "  ✗ Workspace 'STRASSE' not found. Available workspaces:\n\n"
            "  W1  Main\n"
            "  W2  Straße\n\n");
  EXPECT_EQ(r.exit_code, 1);
  // A failed lookup must leave the stored choice untouched.
  EXPECT_EQ(env.read_context(), "{\n  \"workspace\": \"W2\",\n  \"collection\": \"C1\"\n}");
}

// In the second case "main" first matches the entry "Main", whose GUID is empty. The search ends
// there and fails, although W9 would match as well. The unparsable answers include valid JSON of
// the wrong shape: a bare array, or a number where the list belongs.
TEST(UseCommands, Failures) {
  run_cases({
      {"no such collection", {"-w", "W1", "use", "collection", "X"},
       {{"list_collections", R"({"collections":[{"guid":"C1","name":"Tasks"}]})"}},
       "  ✗ Collection 'X' not found. Available collections:\n\n  C1  Tasks\n\n", 1},
      {"a match without GUID is no match", {"use", "workspace", "main"},
       {{"list_workspaces", R"({"workspaces":[{"guid":"","name":"Main"},{"guid":"W9","name":"main"}]})"}},
       "  ✗ Workspace 'main' not found. Available workspaces:\n\n    Main\n  W9  main\n\n", 1},
      {"workspaces cannot be listed", {"use", "workspace", "Main"}, {{"list_workspaces", "tab is busy", true}},
       "  ✗ Cannot validate workspace: tab is busy\n", 1},
      {"workspaces do not parse", {"use", "workspace", "Main"}, {{"list_workspaces", "[]"}},
       "  ✗ Failed to parse workspaces\n", 1},
      {"collections cannot be listed", {"-w", "W1", "use", "collection", "X"}, {{"list_collections", "no", true}},
       "  ✗ Cannot validate collection: no\n", 1},
      {"collections do not parse", {"-w", "W1", "use", "collection", "X"}, {{"list_collections", "{\"collections\":1}"}},
       "  ✗ Failed to parse collections\n", 1},
  });
}

TEST(ContextCommand, ShowsClearsAndReadsLeniently) {
  ClientEnv env;
  // The new HOME has no context file yet, which reads as an empty context and not as an error.
  auto r = env.run({"context", "--json"});
  EXPECT_EQ(r.out, "{}\n");
  r = env.run({"context"});
  EXPECT_EQ(r.out, "\n  Context\n\n  Workspace:  (not set)\n  Collection: (not set)\n\n  Stored in: " +
                       env.context_file() + "\n\n");

  // A wrong-typed member is dropped, the other one is still taken.
  env.write_context(R"({"workspace":42,"collection":"C7"})");
  r = env.run({"context"});
  EXPECT_EQ(r.out, "\n  Context\n\n  Workspace:  (not set)\n  Collection: C7\n\n  Stored in: " +
                       env.context_file() + "\n\n");

  env.write_context("this is not json");
  // Text that is no JSON counts as an empty context too, so a damaged file does not stop the
  // command.
  EXPECT_EQ(env.run({"context", "--json"}).out, "{}\n");
  r = env.run({"context", "clear"});
  EXPECT_EQ(r.out, "  ✓ Context cleared\n\n");
  // Clearing writes an empty object and keeps the file.
  EXPECT_EQ(env.read_context(), "{}");

  env.write_context(R"({"workspace":"W<1>","collection":"C1"})");
  EXPECT_EQ(env.run({"context", "--json"}).out, "{\n  \"workspace\": \"W\\u003c1\\u003e\",\n  \"collection\": \"C1\"\n}\n");
}

TEST(ContextCommand, ClearReportsAFailedWrite) {
  ClientEnv env;
  // A file where the folder should be.
  env.write_context("{}");
  RunOptions options;
  // This setting takes the place of the .config folder under HOME. As it names a regular file, the
  // nuvrel folder below it cannot be created, and the error shows the full path that was tried.
  options.env = {{"XDG_CONFIG_HOME", env.context_file()}};
  const auto r = env.run({"context", "clear"}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "  ✗ Failed to clear context: open " + env.context_file() + "/nuvrel/context.json: not a directory\n");
}

// With no workspace typed or stored, the command asks for the list: one entry is used, while none
// or several end it with a message. The failing rows answer only list_workspaces, since the
// command has to stop before its own tool.
TEST(WorkspaceResolution, Cases) {
  run_cases({
      {"the only workspace is used", {"-c", "C1", "page"},
       {{"list_workspaces", R"({"workspaces":[{"guid":"W1","name":"Main"}]})"}, {"list_records", R"({"records":[]})"}},
       "\n  Pages\n\n  (none)\n\n  0 pages\n\n"},
      {"two workspaces and nothing chosen", {"-c", "C1", "page"}, {{"list_workspaces", k_two_workspaces}},
       "  ✗ Multiple workspaces available. Use --workspace / -w or 'nuvrel use workspace <name>' to specify:\n\n"
       "  W1  Main\n  W2  Straße\n\n", 1},
      {"no workspace", {"collection"}, {{"list_workspaces", R"({"workspaces":[]})"}},
       "  ✗ No workspaces available\n", 1},
      {"workspaces cannot be listed", {"collection"}, {{"list_workspaces", "tab gone", true}},
       "  ✗ Cannot list workspaces: tab gone\n", 1},
      {"workspaces do not parse", {"collection"}, {{"list_workspaces", "<html>"}},
       "  ✗ Failed to parse workspaces\n", 1},
  });
}

// The first run uses the stored pair, the second the typed one. Typed values go to the tool as
// they are, without being checked or turned into GUIDs.
TEST(WorkspaceResolution, StoredAndTypedValuesWin) {
  ClientEnv env;
  env.answer("list_records", R"({"records":[]})");
  env.write_context(R"({"workspace":"WS","collection":"CS"})");
  env.run({"page"});
  env.run({"-w", "typed name", "-c", "typed col", "page"});
  EXPECT_EQ(env.calls("list_records"),
            (std::vector<object>{{{"workspace", "WS"}, {"collection", "CS"}},
                                 {{"workspace", "typed name"}, {"collection", "typed col"}}}));
  // A known workspace makes the lookup needless, so neither run may ask for the list.
  EXPECT_EQ(env.calls("list_workspaces").size(), 0u);
}

}  // namespace
}  // namespace nuvrel::test
