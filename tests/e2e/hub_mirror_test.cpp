// The hub with a markdown mirror, as users start it: the real binary, a fake
// browser tab that serves workspaces, a real directory.
#include "base/files.h"
#include "base/http_client.h"
#include "support/export_tab.h"
#include "support/fake_tab.h"
#include "support/hub_fixture.h"
#include "support/hub_process.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;

/// `text` as it stands inside a JSON string (a Windows path's backslashes
/// doubled).
std::string json_text(const std::string& text) {
  // Serializing wraps the text in one pair of quotes and escapes what is between, and the next
  // line cuts the pair off again. A path C:\m has 4 characters and serializes to 7, quotes
  // included; substr(1, 5) leaves C:\\m. Even an empty text serializes to two quotes, so size() -
  // 2 cannot wrap below zero.
  const std::string quoted = boost::json::serialize(boost::json::value(text));
  return quoted.substr(1, quoted.size() - 2);
}

// A transport failure comes back as text in place of the body, so a caller's single comparison
// fails with the reason in view. The id 7 returns in the hub's answer, and the expected bodies
// below repeat it.
std::string fetch_markdown_files(std::uint16_t port) {
  auto res = base::http_post(port, "/mcp", "application/json",
                             R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"fetch_markdown_files"}})",
                             30s);
  return res ? res->body : "transport error: " + res.error().message;
}

TEST(HubMirror, KeepsTheDirectoryInStepAndSyncsOnDemand) {
  // Declared before the hub and the tab, so it is destroyed after them: the directory outlives the
  // process that writes into it.
  TempDir tmp;
  const std::string dir = tmp / "mirror";
  // Two spellings of one directory: `dir` is for the test's own file access, `shown` is what the
  // binary is given and what it prints.
  const std::string shown = path_as_binary_names(dir);
  // With an hour between scheduled runs, no second turn falls within the test. What changes on
  // disk after the first run therefore comes from the explicit request.
  HubProcess hub({"--no-repl", "--markdown-mirror", shown, "--markdown-mirror-interval", "3600"});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  EXPECT_NE(hub.out().find("\n  Markdown    " + shown + " (every 3600s)\n"
                           "  Markdown mirror includes file attachments and images in the files/ subdirectory.\n\n"),
            std::string::npos)
      << hub.out();
  EXPECT_TRUE(base::files::path_exists(dir)) << "the directory is made before any tab connects";

  FakeTab tab(hub.ws_port(), "https://acme.nuvrel.com/", "acme.nuvrel.com");
  // The returned handle stays tied to what the tab serves: a page pushed through it later is part
  // of the tab's next export.
  auto workspaces = serve_workspaces(
      tab, {TabWorkspace{.guid = "w1",
                         .name = "Team",
                         .pages = {{"r1", "Notes", "One.md", "---\nguid: r1\n---\n# One", 10}},
                         .blobs = {},
                         .refusal = "",
                         .refusal_is_error = true, .plugins = {}}});
  ASSERT_TRUE(hub.wait_for_err("[mdmirror] Starting file sync to " + shown + " for org https://acme.nuvrel.com/"))
      << hub.err();
  // The first run comes a moment after the tab's hello, without being asked.
  ASSERT_TRUE(hub.wait_for_err("[mdmirror] Team: wrote 1 files")) << hub.err();
  // A missing file reads as "<missing>", so a failure tells it apart from a file that exists with
  // the wrong content.
  EXPECT_EQ(base::files::read_file(dir + "/Notes/One.md").value_or("<missing>"), "---\nguid: r1\n---\n# One");

  // A page added in the browser reaches the disk when an agent asks.
  (*workspaces)[0].pages.push_back({"r2", "Notes", "Two.md", "---\nguid: r2\n---\n# Two", 20});
  // The whole body is compared. Inside the raw strings \n is two characters, a JSON escape; the
  // last "\n" is a real line feed that ends the body. The path stands inside a JSON string, hence
  // json_text.
  EXPECT_EQ(fetch_markdown_files(hub.mcp_port()),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"Sync complete. Markdown files are at: )" +
                json_text(shown) +
                R"(\n\nThe mirror is one-way (Nuvrel → disk), so only use for reading. Use MCP tools to make changes to the workspace."}]}})"
                "\n");
  // No wait is needed here: the answer is sent after the sync has finished, so the new page must
  // already be on disk.
  EXPECT_EQ(base::files::read_file(dir + "/Notes/Two.md").value_or("<missing>"), "---\nguid: r2\n---\n# Two");

  // The tab goes: its schedule ends at its next turn, and a request finds
  // no organization to run it.
  tab.drop();
  // The drop reaches the hub in its own time. Without this wait the request could still find the
  // organization connected and get a different answer.
  ASSERT_TRUE(hub.wait_for_err("Organization disconnected: https://acme.nuvrel.com/")) << hub.err();
  // The failed sync is told in the text of an ordinary result: the expected body has neither a
  // JSON-RPC error nor an isError flag, and it still names the directory.
  EXPECT_EQ(fetch_markdown_files(hub.mcp_port()),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"Sync completed with error: organization disconnected\n\nFiles directory: )" +
                json_text(shown) + R"("}]}})" "\n");
}

/// A FIFO where the state file belongs once held the hub at start-up, before
/// any port was bound; it is unusable state, so the start-up scan runs.
TEST(HubMirror, AStateFileThatIsNoRegularFileDoesNotHoldTheStart) {
  TempDir tmp;
  const std::string dir = tmp / "mirror";
  // The .nuvrel folder marks the directory as a mirror. Without it a directory that is not empty
  // is refused at start-up, and the scan would not be reached.
  ASSERT_TRUE(base::files::make_dirs(dir + "/.nuvrel"));
  ASSERT_TRUE(base::files::make_dirs(dir + "/Notes"));
  ASSERT_TRUE(base::files::write_file_atomic(dir + "/Notes/One.md", "---\nguid: r1\n---\n"));
  // A plain open of a FIFO for reading blocks until a writer comes, and none does here. A hub that
  // opened it so would never serve, and wait_serving below would fail.
  ASSERT_EQ(::mkfifo((dir + "/.nuvrel/state.json").c_str(), 0644), 0);
  HubProcess hub({"--no-repl", "--markdown-mirror", path_as_binary_names(dir)});
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  EXPECT_TRUE(hub.wait_for_err("[mdmirror] Found 1 existing markdown files (no sidecar found)")) << hub.err();
}

TEST(HubMirror, EveryWorkspaceResumesAfterARestart) {
  TempDir tmp;
  const std::string dir = tmp / "mirror";
  // Both hubs run with the same arguments, so the second one starts on the state the first one
  // left in `dir`.
  const std::vector<std::string> args{"--no-repl", "--verbose", "--markdown-mirror", path_as_binary_names(dir),
                                      "--markdown-mirror-interval", "3600"};
  std::vector<TabWorkspace> two;
  // The loop variable is a std::string, not a char pointer, so that `ws + "1"` joins text. For "a"
  // this makes page a1 in "Notes a" and a plugin file in "plugins a".
  for (const std::string ws : {"a", "b"}) {
    two.push_back(TabWorkspace{.guid = ws,
                               .name = "WS " + ws,
                               .pages = {{ws + "1", "Notes " + ws, "One.md", "---\nguid: " + ws + "1\n---\n", 10}},
                               .blobs = {},
                               .refusal = "",
                               .refusal_is_error = true,
                               .plugins = {{"", "plugins " + ws, "main.js", "run()", 0}}});
  }
  const auto plugin = dir + "/plugins b/main.js";
  // Declared outside the block below, because the stamp taken under the first hub is compared
  // after the second hub's sync.
  std::optional<base::files::Stamp> written;
  {
    // The block's end destroys this tab and then this hub before the second hub starts on the same
    // directory.
    HubProcess hub(args);
    ASSERT_TRUE(hub.wait_serving()) << hub.err();
    FakeTab tab(hub.ws_port(), "https://acme.nuvrel.com/", "acme.nuvrel.com");
    serve_workspaces(tab, two);
    ASSERT_TRUE(hub.wait_for_err("[mdmirror] WS b: wrote 1 files")) << hub.err();
    // The main state file is the last thing a workspace's sync writes.
    ASSERT_TRUE(eventually([&] {
      // A file that does not exist yet reads as empty text, which counts as not ready, and the
      // check is tried again.
      return base::files::read_file(dir + "/.nuvrel/state.json").value_or("").find("\"workspace\": \"b\"") !=
             std::string::npos;
    }));
    // Taken once the state file names workspace b, when the first run has nothing left to write
    // for it.
    written = base::files::stamp_of(plugin);
  }

  HubProcess hub(args);
  ASSERT_TRUE(hub.wait_serving()) << hub.err();
  // No tab is connected to the second hub yet, so these two lines can come from the disk alone.
  // Each workspace has a page and a plugin file, and the count is still 1.
  EXPECT_TRUE(hub.wait_for_err("[mdmirror] Loaded sidecar for workspace a (1 files, 0 blobs)")) << hub.err();
  EXPECT_TRUE(hub.wait_for_err("[mdmirror] Loaded sidecar for workspace b (1 files, 0 blobs)")) << hub.err();
  FakeTab tab(hub.ws_port(), "https://acme.nuvrel.com/", "acme.nuvrel.com");
  serve_workspaces(tab, two);
  // The lines of both workspaces are awaited before the tab's requests are read, so that both
  // exports are among them.
  ASSERT_TRUE(hub.wait_for_err("[mdmirror] WS b: no changes (1 total records)")) << hub.err();
  EXPECT_TRUE(hub.wait_for_err("[mdmirror] WS a: no changes (1 total records)")) << hub.err();
  for (const auto& r : tab.requests()) {
    // The tab gets other tool calls as well; the export requests are the ones that carry
    // known_files.
    if (r.tool() != "_internal_export_workspace_markdown") continue;
    const auto ws = std::string(r.arguments().at("workspace").as_string());
    // One known file shows that the hub told the tab what it holds from the earlier run. An empty
    // object would mean it had started over for that workspace.
    EXPECT_EQ(r.arguments().at("known_files").as_object().size(), 1u) << ws;
  }
  // An equal stamp means that the resumed sync left the unchanged plugin file alone instead of
  // writing it again.
  EXPECT_EQ(base::files::stamp_of(plugin), written);
}

}  // namespace
}  // namespace nuvrel::test
