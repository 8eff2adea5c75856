// A sync cut short by the network or by the file system must leave every
// file whole (old or new, never half) and a state file that describes what
// is on disk.

#include "mirror/sync_workspace.h"

#include "base/digest.h"
#include "base/files.h"
#include "base/json_read.h"
#include "support/canned_http_server.h"
#include "support/log_capture.h"
#include "support/scripted_link.h"
#include "support/temp_dir.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace nuvrel::mirror {
namespace {

namespace fs = base::files;
namespace json = boost::json;

// One JSON page describing a single file, Notes/Big.md with guid "r1". The totals are fixed at 1
// to match, so only the content and the attachments vary between tests.
std::string one_page(const std::string& content, json::array blob_refs = {}) {
  json::object file{{"guid", "r1"},      {"filename", "Big.md"}, {"collectionDir", "Notes"},
                    {"content", content}, {"modified", 5},        {"contentHash", 9}};
  return json::serialize(json::object{{"total_records", 1},
                                      {"total_files", 1},
                                      {"files", json::array{file}},
                                      {"collection_dirs", json::array{"Notes"}},
                                      {"blob_refs", std::move(blob_refs)}});
}

// A directory that cannot be listed gives an empty list, so an empty result also covers one that
// was never created.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::list_dir(dir).value_or(std::vector<fs::Entry>{})) out.push_back(e.name);
  return out;
}

/// Caps the size of any file this process writes while it lives; writes past
/// the cap fail with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    // SIGXFSZ ends the process by default, so it is ignored before the cap takes effect.
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without privileges.
    rlimit limit{bytes, m_saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse: the cap goes first, so the old signal handler is never in
  // force while the cap is.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_old_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_old_handler)(int);
};

TEST(SyncInterrupted, DownloadCutShortWritesNothing) {
  // Promises 1000 bytes, sends 10, hangs up.
  test::CannedHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
  test::TempDir root;
  FileSyncer syncer(root.path(), false);
  test::ScriptedLink link;
  link.blob_port = server.port();
  link.pages = {one_page("# page", json::array{json::object{{"guid", "b1"}, {"filename", "big.bin"}}})};
  test::LogCapture log;
  // The sync as a whole still succeeds: a failed attachment is logged, not returned.
  ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  EXPECT_TRUE(log.contains("[mdmirror] Failed to download blob b1: HTTP request failed: "));
  EXPECT_TRUE(names(root / "files").empty());
  const auto state = base::json_read::parse(*fs::read_file(root / ".nuvrel/state.json"))->as_object();
  // write_blobs leaves out empty tables, so the missing members show that the broken download was
  // not recorded as present.
  EXPECT_FALSE(state.contains("blobs"));
  EXPECT_FALSE(state.contains("blobFiles"));
  // Exactly one request: the broken transfer is not retried within the same sync.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/blob/download?workspace=ws&blob=b1");
}

TEST(SyncInterrupted, FileSizeLimitKeepsTheOldPageAndTheOldState) {
  test::TempDir root;
  FileSyncer syncer(root.path(), false);
  test::ScriptedLink link;
  link.pages = {one_page("# small")};
  ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  const auto old_mtime = *fs::mtime_ms(root / "Notes/Big.md");
  const auto old_state = *fs::read_file(root / ".nuvrel/state.json");

  test::LogCapture log;
  {
    FileSizeLimit limit(old_state.size() + 64);
    link.pages = {one_page(std::string(64 * 1024, 'x'))};
    ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  }
  EXPECT_TRUE(log.contains("[mdmirror] Failed to write Big.md: "));
  EXPECT_EQ(*fs::read_file(root / "Notes/Big.md"), "# small");
  EXPECT_EQ(names(root / "Notes"), std::vector<std::string>{"Big.md"});
  auto state = base::json_read::parse(*fs::read_file(root / ".nuvrel/state.json"))->as_object();
  EXPECT_EQ(state.at("records").at("r1").at("diskMtime"), old_mtime);

  // Now the state file itself outgrows the cap: the previous one stays whole.
  {
    FileSizeLimit limit(old_state.size() + 16);
    for (int i = 0; i < 50; ++i) {
      syncer.store_file("ws", fmt::format("extra-{}", i), KnownFile{0, "e.md", "Notes", "", 0, 0});
    }
    link.pages = {one_page("# small")};
    ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  }
  EXPECT_TRUE(log.contains("[mdmirror] Failed to write sidecar: "));
  const auto kept = *fs::read_file(root / ".nuvrel/state.json");
  EXPECT_TRUE(base::json_read::parse(kept)) << kept;
  EXPECT_EQ(names(root / ".nuvrel"), (std::vector<std::string>{".gitignore", "state.json", "tmp", "workspaces"}));
  EXPECT_TRUE(names(root / ".nuvrel/tmp").empty());
}

/// The process dies in the middle of writing a page of its very first sync
/// (the file-size signal kills it as kill -9 would): no half-written
/// temporary stays in the collection directory, and the next start accepts
/// the root and clears what the dead process left.
TEST(SyncInterrupted, KilledFirstSyncLeavesARootTheNextStartTakes) {
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempDir root;
  const auto first_sync = [&] {
    FileSyncer syncer(root.path(), false);
    if (!syncer.init_dir()) std::_Exit(1);
    test::ScriptedLink link;
    link.pages = {one_page(std::string(64 * 1024, 'x'))};
    const rlimit limit{4096, RLIM_INFINITY};
    std::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)sync_workspace(syncer, link, "ws", "WS");
    std::_Exit(0);
  };
  EXPECT_EXIT(first_sync(), testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_TRUE(names(root / "Notes").empty());
  EXPECT_EQ(names(root / ".nuvrel/tmp").size(), 1u);

  FileSyncer next(root.path(), false);
  auto ok = next.init_dir();
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_TRUE(names(root / ".nuvrel/tmp").empty());
}

/// The page of one_page("# small") as a restarted mirror offers it: not the
/// fifty entries the stopped sync had in memory.
constexpr const char* k_previous_offer =
    R"({"r1":{"modified":5,"filename":"Big.md","collection_dir":"Notes","contentHash":9}})";

TEST(SyncInterrupted, AWorkspaceStateThatCannotBeWrittenKeepsThePreviousOne) {
  test::TempDir root;
  test::ScriptedLink link;
  link.pages = {one_page("# small")};
  {
    FileSyncer syncer(root.path(), false);
    ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  }
  const auto states = root / ".nuvrel/workspaces";
  const auto own = states + "/" + base::digest_hex("ws") + ".json";
  const auto previous = *fs::read_file(own);

  test::LogCapture log;
  {
    // The next sync's states outgrow the cap halfway through...
    FileSyncer syncer(root.path(), false);
    syncer.scan_existing_files();
    for (int i = 0; i < 50; ++i) {
      syncer.store_file("ws", fmt::format("extra-{}", i), KnownFile{0, "e.md", "Notes", "", 0, 0});
    }
    FileSizeLimit limit(previous.size() + 16);
    ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  }
  EXPECT_TRUE(log.contains("[mdmirror] Failed to write state of workspace ws: "));
  EXPECT_EQ(*fs::read_file(own), previous);
  EXPECT_EQ(names(states), std::vector<std::string>{base::digest_hex("ws") + ".json"});

  FileSyncer restarted(root.path(), false);
  restarted.scan_existing_files();
  link.calls.clear();
  ASSERT_TRUE(sync_workspace(restarted, link, "ws", "WS"));
  EXPECT_EQ(json::serialize(link.known_files(0)), k_previous_offer);
}

/// The process dies in the middle of writing its workspace's state (the
/// file-size signal kills it as kill -9 would): the previous state is whole
/// and the next start resumes from it.
TEST(SyncInterrupted, AKillWhileWritingAWorkspaceStateLeavesThePreviousOne) {
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempDir root;
  test::ScriptedLink link;
  link.pages = {one_page("# small")};
  {
    FileSyncer syncer(root.path(), false);
    ASSERT_TRUE(syncer.init_dir());
    ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  }
  const auto own = root / (".nuvrel/workspaces/" + base::digest_hex("ws") + ".json");
  const auto previous = *fs::read_file(own);
  const auto second_sync = [&] {
    FileSyncer syncer(root.path(), false);
    if (!syncer.init_dir()) std::_Exit(1);
    syncer.scan_existing_files();
    for (int i = 0; i < 50; ++i) {
      syncer.store_file("ws", fmt::format("extra-{}", i), KnownFile{0, "e.md", "Notes", "", 0, 0});
    }
    const rlimit limit{previous.size() + 16, RLIM_INFINITY};
    std::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)sync_workspace(syncer, link, "ws", "WS");
    std::_Exit(0);
  };
  EXPECT_EXIT(second_sync(), testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(*fs::read_file(own), previous);
  EXPECT_EQ(names(root / ".nuvrel/tmp").size(), 1u);  // the half-written state

  FileSyncer restarted(root.path(), false);
  ASSERT_TRUE(restarted.init_dir());
  restarted.scan_existing_files();
  link.calls.clear();
  ASSERT_TRUE(sync_workspace(restarted, link, "ws", "WS"));
  EXPECT_EQ(json::serialize(link.known_files(0)), k_previous_offer);
}

}  // namespace
}  // namespace nuvrel::mirror
