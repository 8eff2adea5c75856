/*
 * Syncs workspaces from a fake browser tab to a temporary directory through a real hub, with
 * MirrorLink as the bridge. The tab connects and is given two workspaces, one that exports and one
 * that refuses. The test then lists them, syncs both, reads the files back, and finally drops the
 * tab to see the link fail. The steps share one directory and one syncer, so their order matters.
 */
#include "hub/mirror_link.h"

#include "base/files.h"
#include "base/json_read.h"
#include "mirror/file_syncer.h"
#include "mirror/sync_workspace.h"
#include "support/export_tab.h"
#include "support/hub_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace nuvrel::hub {
namespace {

using test::TabWorkspace;

TEST(MirrorLink, SyncsThroughTheHubInProcess) {
  test::HubFixture f;
  auto tab = f.connect_tab(test::FakeTab::Options{.full_url = "https://acme.nuvrel.com/app",
                                                  .hostname = "acme.nuvrel.com",
                                                  .org_id = "org-42",
                                                  .hello_type = "hello",
                                                  .send_hello = true,
                                                  .origin = "",
                                                  .host = "",
                                                  .tools = {},
                                                  .record = true});
  // The first workspace has one page and one attachment, so a full sync has to fetch both kinds of
  // content.
  auto workspaces = test::serve_workspaces(
      *tab, {TabWorkspace{.guid = "w1",
                          .name = "Team",
                          .pages = {{"r1", "Notes", "One.md", "# one", 3}},
                          .blobs = {{"b1", "a.bin", "bytes"}},
                          .refusal = "",
                          .refusal_is_error = true,
                          .plugins = {}},
             // As the web app words it: an object, but no export.
             TabWorkspace{.guid = "w2",
                          .name = "Off",
                          .pages = {},
                          .blobs = {},
                          .refusal = R"({"message":"Workspace not active in any tab"})",
                          .refusal_is_error = false,
                          .plugins = {}}});
  test::TempDir root;
  mirror::FileSyncer syncer(root.path(), false);
  // The tab's full URL is the key under which the link looks for its organization; the id "org-42"
  // is a separate value that the tab supplies.
  MirrorLink link(f.hub(), tab->full_url());

  auto listed = link.list_workspaces();
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(link.org_id(), "org-42");
  EXPECT_TRUE(link.connected());

  // Synced before "w1" because that run creates .nuvrel, after which the check below could no
  // longer show that a refused workspace writes nothing. The refusal itself counts as success.
  ASSERT_TRUE(mirror::sync_workspace(syncer, link, "w2", "Off"));
  EXPECT_FALSE(base::files::path_exists(root / ".nuvrel"));

  auto ok = mirror::sync_workspace(syncer, link, "w1", "Team");
  ASSERT_TRUE(ok) << ok.error().message;
  // A file that is missing reads as an empty string here, so it fails the comparison instead of
  // ending the test.
  EXPECT_EQ(base::files::read_file(root / "Notes/One.md").value_or(""), "# one");
  EXPECT_EQ(base::files::read_file(root / "files/a.bin").value_or(""), "bytes");
  auto state = base::json_read::parse(*base::files::read_file(root / ".nuvrel/state.json"));
  ASSERT_TRUE(state);
  // The state file records the organization's id, not the URL the link was built with.
  EXPECT_EQ(state->at("org"), "org-42");

  tab->drop();
  // The hub notices the disconnect on its own threads, so the test polls; the checks below rely on
  // the tab being gone.
  ASSERT_TRUE(test::eventually([&] { return !link.connected(); }));
  EXPECT_EQ(link.org_id(), "");
  auto gone = mirror::sync_workspace(syncer, link, "w1", "Team");
  ASSERT_FALSE(gone);
  // Only the start is compared: it names the tool whose call failed, and the cause after the colon
  // is left open.
  EXPECT_TRUE(gone.error().message.starts_with("failed to call _internal_export_workspace_markdown: "))
      << gone.error().message;
}

}  // namespace
}  // namespace nuvrel::hub
