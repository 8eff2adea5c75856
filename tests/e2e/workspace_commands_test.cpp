// status, workspace and collection commands run as the real binary against
// a real hub and a fake browser tab.

#include "e2e/client_env.h"
#include "support/canned_http_server.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

// Follows the port number in the error that status prints when it can't connect.
const std::string k_connect_tail = ". Start it first by running 'nuvrelcli' (or 'nuvrelcli mcp') and keep it open";

TEST(WorkspaceCommands, Layouts) {
  // The first type is empty and must be shown as "collection". The record count has no column in
  // the expected table.
  const std::string collections =
      R"({"collections":[{"guid":"C1","name":"Tasks","type":"","record_count":3},{"guid":"C2","name":"Docs","type":"doc"}]})";
  // A column is as wide as its longest cell or heading, plus two spaces. "collection" has 10
  // letters, so the Type heading is followed by 8 spaces and its rule is 10 dashes long.
  const std::string collections_out =
      "\n  Collections\n\n"
      "  Name   GUID  Type        \n"
      "  ─────  ────  ──────────  \n"
      "  Tasks  C1    collection  \n"
      "  Docs   C2    doc         \n\n";
  run_cases({
      {"workspace list, one organization: three columns, empty access is off",
       {"workspace", "list"},
       {{"list_workspaces", R"({"workspaces":[{"guid":"W1","name":"Main","mcp_access":"read","organization":"https://a.example"},{"guid":"W22","name":"Side"}]})"}},
       "\n  Workspaces\n\n"
       "  Name  GUID  MCP Access  \n"
       "  ────  ────  ──────────  \n"
       "  Main  W1    read        \n"
       "  Side  W22   off         \n\n"},
      {"workspace list, two organizations: four columns",
       {"ws", "list"},
       {{"list_workspaces", R"({"workspaces":[{"guid":"W1","name":"Main","organization":"https://a.example"},{"guid":"W2","name":"Other","organization":"https://b.example","mcp_access":"full"}]})"}},
       "\n  Workspaces\n\n"
       "  Name   GUID  Organization       MCP Access  \n"
       "  ─────  ────  ─────────────────  ──────────  \n"
       "  Main   W1    https://a.example  off         \n"
       "  Other  W2    https://b.example  full        \n\n"},
      {"workspace list, answer of another shape is shown as it came",
       {"workspace", "list"},
       {{"list_workspaces", R"({"workspaces":"none"})"}},
       "{\"workspaces\":\"none\"}\n"},
      {"workspace list --json re-indents with sorted keys",
       {"workspace", "list", "--json"},
       {{"list_workspaces", R"({"workspaces":[],"hint":"<h>"})"}},
       "{\n  \"hint\": \"\\u003ch\\u003e\",\n  \"workspaces\": []\n}\n"},
      {"workspace show with users",
       {"workspace", "show", "Main"},
       {{"get_workspace_info", R"({"name":"Main","guid":"W1","users":[]})"},
        {"list_users", R"({"users":[{"guid":"U1","name":"Ann"}]})"}},
       "\n  Main  W1\n\n  Users\n\n"
       "  Name  GUID  \n"
       "  ────  ────  \n"
       "  Ann   U1    \n\n"},
      {"workspace show when the users cannot be listed",
       {"workspace", "show", "Main"},
       {{"get_workspace_info", R"({"name":"Main","guid":"W1"})"}, {"list_users", "denied", true}},
       "\n  Main  W1\n\n"},
      {"collection alone lists collections", {"-w", "W1", "collection"}, {{"list_collections", collections}}, collections_out},
      {"collection list ignores extra words", {"-w", "W1", "cols", "list", "foo"}, {{"list_collections", collections}}, collections_out},
      {"collection list, tool error",
       {"-w", "W1", "collection", "list"},
       {{"list_collections", "workspace not found", true}},
       "  ✗ workspace not found\n", 1},
      {"collection show with views, schema failing silently",
       {"-w", "W1", "collection", "show", "Tasks"},
       {{"get_collection", R"({"guid":"C1","name":"Tasks","type":""})"},
        {"list_collection_views", R"({"views":[{"id":"v1","name":"Board","type":"kanban"}]})"},
        {"get_collection_schema", "boom", true}},
       "\n  Tasks  C1\n  Type: collection\n\n  Views\n\n"
       "  Name   Type    ID  \n"
       "  ─────  ──────  ──  \n"
       "  Board  kanban  v1  \n\n"},
      {"collection show with schema, views empty",
       {"-w", "W1", "collection", "show", "C2"},
       {{"get_collection", R"({"guid":"C2","name":"Docs","type":"doc"})"},
        {"list_collection_views", R"({"views":[]})"},
        {"get_collection_schema", R"({"properties":[{"id":"p1","name":"Status","type":"select"}]})"}},
       "\n  Docs  C2\n  Type: doc\n\n  Properties\n\n"
       "  Name    Type    ID  \n"
       "  ──────  ──────  ──  \n"
       "  Status  select  p1  \n\n"},
      {"collection create",
       {"-w", "W1", "collection", "create", "Project", "Alpha"},
       {{"create_collection", R"({"guid":"C9"})"}},
       "  ✓ Created collection Project Alpha C9\n\n"},
      {"collection create, answer not JSON",
       {"-w", "W1", "collection", "create", "X"},
       {{"create_collection", "created it"}},
       "  ✓ created it\n\n"},
      {"collection trash",
       {"-w", "W1", "collection", "trash", "Tasks"},
       {{"get_collection", R"({"guid":"C1","name":"Tasks"})"}, {"trash_record", "{}"}},
       "  ✓ Trashed collection Tasks\n\n"},
      {"collection trash --json confirms with the GUID",
       {"-w", "W1", "--json", "collection", "trash", "Tasks"},
       {{"get_collection", R"({"guid":"C1","name":"Tasks"})"}, {"trash_record", "{}"}},
       "{\n  \"guid\": \"C1\",\n  \"trashed\": true\n}\n"},
      {"collection trash of a collection that cannot be read",
       {"-w", "W1", "collection", "trash", "Tasks"},
       {{"get_collection", "no such collection"}},
       "  ✗ Failed to find collection: Tasks\n", 1},
      {"collection navigate",
       {"-w", "W1", "collection", "navigate", "Tasks"},
       {{"navigate_to_collection", "ok"}},
       "  ✓ Navigated to collection Tasks\n\n"},
      {"collection navigate --json with a quote in the argument",
       {"-w", "W1", "collection", "navigate", "A\"B<", "--json"},
       {{"navigate_to_collection", "ok"}},
       "{\n  \"collection\": \"A\\\"B\\u003c\",\n  \"navigated\": true\n}\n"},
  });
}

TEST(WorkspaceCommands, ArgumentsSent) {
  // One hub serves the four commands, and calls() gathers what a tool received over the runs. That
  // is why navigate_to_collection is checked for two entries further down.
  ClientEnv env;
  env.answer("get_collection", R"({"guid":"C1","name":"Tasks"})");
  env.answer("trash_record", "{}");
  env.answer("navigate_to_collection", "ok");
  env.answer("create_collection", R"({"guid":"C9"})");

  // The workspace name holds a space but is one argument, so it must arrive whole.
  EXPECT_EQ(env.run({"-w", "Main Space", "collection", "trash", "Tasks"}).exit_code, 0);
  // An empty --view counts as no view: the first navigate call below carries no "view" member at
  // all, not an empty one.
  EXPECT_EQ(env.run({"-w", "W1", "collection", "navigate", "Tasks", "--view", ""}).exit_code, 0);
  EXPECT_EQ(env.run({"-w", "W1", "collection", "navigate", "Tasks", "--view", "Board"}).exit_code, 0);
  EXPECT_EQ(env.run({"-w", "W1", "collection", "create", "Project", "Alpha"}).exit_code, 0);

  using boost::json::object;
  // -w is passed on as typed, even a name; the GUID found is what is trashed.
  EXPECT_EQ(env.calls("trash_record"), (std::vector<object>{{{"workspace", "Main Space"}, {"record", "C1"}}}));
  // No lookup takes place: the client doesn't turn the workspace name into a GUID itself.
  EXPECT_EQ(env.calls("list_workspaces").size(), 0u);
  EXPECT_EQ(env.calls("navigate_to_collection"),
            (std::vector<object>{{{"workspace", "W1"}, {"collection", "Tasks"}},
                                 {{"workspace", "W1"}, {"collection", "Tasks"}, {"view", "Board"}}}));
  // The words after create are joined with one space, so a name needs no quotes on the command
  // line.
  EXPECT_EQ(env.calls("create_collection"), (std::vector<object>{{{"workspace", "W1"}, {"name", "Project Alpha"}}}));
}

TEST(WorkspaceCommands, ShowWithJsonCallsNothingMore) {
  ClientEnv env;
  // The answer has name before guid, and the output has them the other way round because --json
  // sorts the keys.
  env.answer("get_collection", R"({"name":"Tasks","guid":"C1"})");
  env.answer("list_collection_views", R"({"views":[]})");
  const auto r = env.run({"-w", "W1", "--json", "collection", "show", "Tasks"});
  EXPECT_EQ(r.out, "{\n  \"guid\": \"C1\",\n  \"name\": \"Tasks\"\n}\n");
  // The plain form of the command would ask for views and schema as well. With --json it stops
  // after the first answer, so both counts are zero.
  EXPECT_EQ(env.calls("list_collection_views").size(), 0u);
  EXPECT_EQ(env.calls("get_collection_schema").size(), 0u);
}

// Four situations: a hub with a tab, a hub without one, no hub, and a hub that reports an empty
// list. Only the missing hub gives exit code 1.
TEST(StatusCommand, States) {
  {
    ClientEnv env;
    const auto r = env.run({"status"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\n  Nuvrel CLI Server Status\n\n  ✓ Running on port " + std::to_string(env.port()) +
                         "\n\n"
                         "  Hostname         URL                          Org ID  \n"
                         "  ───────────────  ───────────────────────────  ──────  \n"
                         "  acme.nuvrel.com  https://acme.nuvrel.com/app  org-7   \n\n");
  }
  {
    // False leaves out the tab. The output is then a single sentence, without the heading and the
    // port line of the other hub cases, and it still counts as success.
    ClientEnv hub_alone(false);
    const auto r = hub_alone.run({"status"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\n  No organizations are currently connected. Please open Nuvrel in your browser.\n\n");
  }
  {
    // Nothing listens here, so the connection fails. The message names the port, which is why it
    // is kept in a variable.
    const int port = unused_port();
    const auto r = run_binary({"--no-color", "status", "-p", std::to_string(port)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "  ✗ cannot connect to nuvrelcli on port " + std::to_string(port) + k_connect_tail +
                         "\n\n  Is nuvrelcli running? Start it with: nuvrelcli\n\n");
  }
  {
    // A hub that reports an empty list: the port shown is the option's.
    CannedHttpServer hub(CannedHttpServer::response(200, R"({"result":{"content":[{"type":"text","text":"[]"}]}})"));
    const auto r = run_binary({"--no-color", "status", "--port", std::to_string(hub.port())});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\n  Nuvrel CLI Server Status\n\n  ✓ Running on port " + std::to_string(hub.port()) +
                         "\n\n  No organizations connected\n  Open Nuvrel in your browser and enable MCP in Settings\n\n");
  }
}

TEST(StatusCommand, ColourOnlyOnATerminal) {
  ClientEnv env;
  // Standard output becomes a terminal, and both variables announce colour support, so the result
  // doesn't depend on the environment the tests run in.
  RunOptions tty;
  tty.terminal_stdout = true;
  tty.home = env.home();
  tty.env = {{"COLORTERM", "truecolor"}, {"TERM", "xterm-256color"}};
  const auto coloured = run_binary({"status", "-p", std::to_string(env.port())}, tty);
  // ESC followed by [ opens a terminal control sequence, so finding it is enough to show that
  // colour is on, whatever the exact shades.
  EXPECT_NE(coloured.out.find("\x1b["), std::string::npos);
  // The options are the same as before, so --no-color is the only difference between the two runs.
  const auto plain = run_binary({"status", "-p", std::to_string(env.port()), "--no-color"}, tty);
  EXPECT_EQ(plain.out.find("\x1b["), std::string::npos);
  // Without this check, a run that printed nothing would also pass as free of colour.
  EXPECT_NE(plain.out.find("Nuvrel CLI Server Status"), std::string::npos);
}

}  // namespace
}  // namespace nuvrel::test
