// Every workspace resumes after a restart, and a mirror that nothing changes
// stays still: the same plugin and collection files are not written again.

#include "mirror/workspace_states.h"

#include "base/digest.h"
#include "base/files.h"
#include "base/json_read.h"
#include "mirror/sidecar.h"
#include "mirror/sync_workspace.h"
#include "support/log_capture.h"
#include "support/scripted_link.h"
#include "support/temp_dir.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace nuvrel::mirror {
namespace {

namespace fs = base::files;
namespace json = boost::json;

/// A workspace as the scripted app holds it.
struct AppWorkspace {
  std::vector<json::object> pages;
  std::vector<json::object> plugins;
  std::vector<CollectionMeta> collections;
  std::vector<std::string> blobs;
};

// The hash is derived from `modified` (10 gives 70), so a page with a new `modified` also has a
// new hash, and the collection GUID follows from the directory name.
json::object page(const std::string& guid, const std::string& dir, std::int64_t modified) {
  return {{"guid", guid},
          {"filename", guid + ".md"},
          {"collectionDir", dir},
          {"content", "---\nguid: " + guid + "\n---\n"},
          {"modified", modified},
          {"collection_guid", "c-" + dir},
          {"contentHash", modified * 7}};
}

json::object plugin(const std::string& dir, const std::string& name, const std::string& content) {
  return {{"filename", name}, {"collectionDir", dir}, {"content", content}};
}

/// Inode and mtime: a file written again (even with the same bytes) gets a
/// new pair.
std::pair<ino_t, std::int64_t> identity(const std::string& path) {
  struct stat st {};
  // A missing file gives {0, 0}, so a file that vanishes compares unequal to its earlier pair.
  if (::lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, fs::stamp_of(path).value_or(fs::Stamp{}).mtime_ns};
}

/// A mirror root, an app that answers like the browser app (a page the
/// mirror knows with the same `modified` is left out, one it knows that is
/// gone is trashed) and a syncer that can be restarted.
struct World {
  // Declared first because `root` is initialized from it, and so destroyed last, after the syncer
  // that works in the directory.
  test::TempDir tmp;
  std::string root = tmp.path();
  std::map<std::string, AppWorkspace> app;
  test::ScriptedLink link;
  std::unique_ptr<FileSyncer> syncer;

  World() {
    link.answer = [this](const json::object& args) { return answer(args); };
    restart();
  }

  // Replaces the syncer with a new one that knows only what lies on disk, while `app` and `link`
  // carry on. Both calls belong to a start: init_dir first, then scan_existing_files, after which
  // the tests look at the restored tables.
  void restart() {
    syncer = std::make_unique<FileSyncer>(root, false);
    ASSERT_TRUE(syncer->init_dir());
    syncer->scan_existing_files();
  }

  std::string answer(const json::object& args) const {
    const auto& ws = app.at(std::string(args.at("workspace").as_string()));
    const auto& known = args.at("known_files").as_object();
    json::array files, dirs, meta, plugins, refs;
    json::array trash;
    for (const auto& p : ws.pages) {
      const auto* k = known.if_contains(p.at("guid").as_string());
      // Any difference in `modified` sends the page, not just a newer value: a known page restored
      // with 0 while the app has 10 is sent again.
      if (k == nullptr || k->at("modified") != p.at("modified")) files.push_back(p);
    }
    for (const auto& [guid, k] : known) {
      const auto same = [&](const json::object& p) { return p.at("guid").as_string() == guid; };
      if (std::none_of(ws.pages.begin(), ws.pages.end(), same)) trash.push_back(json::value(guid));
    }
    for (const auto& c : ws.collections) {
      dirs.push_back(json::value(c.dir_name));
      meta.push_back(json::object{{"dirName", c.dir_name}, {"guid", c.guid}});
    }
    for (const auto& p : ws.plugins) plugins.push_back(p);
    // References are listed whether or not the mirror has the bytes already, so leaving out a
    // repeated download is up to the syncer.
    for (const auto& b : ws.blobs) refs.push_back(json::object{{"guid", b}, {"filename", b + ".bin"}});
    // `total_records` counts the workspace's pages, those left out of `files` included, hence "2
    // total records" beside "no changes".
    return json::serialize(json::object{{"total_records", ws.pages.size()},
                                        {"files", std::move(files)},
                                        {"collection_dirs", std::move(dirs)},
                                        {"collection_meta", std::move(meta)},
                                        {"plugin_files", std::move(plugins)},
                                        {"blob_refs", std::move(refs)},
                                        {"trash", std::move(trash)}});
  }

  void sync(const std::string& ws) { ASSERT_TRUE(sync_workspace(*syncer, link, ws, "WS " + ws)); }
  /// The known_files the last export call offered.
  std::string last_offer() const { return json::serialize(link.calls.back().at("known_files")); }
  std::string path(const std::string& rel) const { return root + "/" + rel; }
};

// The directory names carry the workspace's name, so two workspaces share no file, and the
// collection GUIDs equal those that page() derives: for "ws0", the directory "Notes ws0" has
// "c-Notes ws0".
AppWorkspace sample_workspace(const std::string& ws) {
  AppWorkspace out;
  out.pages = {page(ws + "-r1", "Notes " + ws, 10), page(ws + "-r2", "Tasks " + ws, 20)};
  out.plugins = {plugin("plugins " + ws, "main.js", "run('" + ws + "')")};
  out.collections = {{"Notes " + ws, "c-Notes " + ws}, {"Tasks " + ws, "c-Tasks " + ws}};
  out.blobs = {"blob-" + ws};
  return out;
}

TEST(WorkspaceStates, EveryWorkspaceResumesAfterARestart) {
  for (const int count : {2, 3}) {
    SCOPED_TRACE(fmt::format("{} workspaces", count));
    World w;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back(fmt::format("ws{}", i));
      w.app[names.back()] = sample_workspace(names.back());
      w.link.blobs["blob-" + names.back()] = "bytes " + names.back();
    }
    // This round starts with nothing known and writes the files; only the round after it makes
    // offers that include them.
    for (const auto& ws : names) w.sync(ws);
    // What each workspace offers when the process goes on...
    std::map<std::string, std::string> offered;
    for (const auto& ws : names) {
      w.sync(ws);
      offered[ws] = w.last_offer();
    }
    std::map<std::string, std::pair<ino_t, std::int64_t>> still;
    for (const auto& ws : names) {
      // The formats take one or two names, and fmt ignores an argument left over. fmt::runtime is
      // needed because the format is no compile-time constant here.
      for (const auto* rel : {"plugins {}/main.js", "Notes {}/.collection.json", "Notes {}/{}-r1.md"}) {
        const auto p = w.path(fmt::format(fmt::runtime(rel), ws, ws));
        still[p] = identity(p);
      }
    }

    // ... it offers after a restart, and nothing on disk moves.
    test::LogCapture log(true);
    w.restart();
    // Counted before the syncs below, so that a blob fetched again would raise the number.
    const auto downloads = w.link.downloads.size();
    for (const auto& ws : names) {
      // The restart restores all workspaces at once, so the line is there before that workspace's
      // first sync; the 2 files and 1 blob come from sample_workspace.
      EXPECT_TRUE(
          log.contains(fmt::format("[mdmirror] Loaded sidecar for workspace {} (2 files, 1 blobs)", ws)));
      w.sync(ws);
      EXPECT_EQ(w.last_offer(), offered[ws]) << ws;
      EXPECT_TRUE(log.contains(fmt::format("[mdmirror] WS {}: no changes (2 total records)", ws)));
    }
    EXPECT_EQ(w.link.downloads.size(), downloads);
    EXPECT_FALSE(log.contains("wrote"));
    for (const auto& [p, id] : still) EXPECT_EQ(identity(p), id) << p;
    // The main state file follows the workspace synced last, which is the last name in the loop
    // above.
    const auto state = base::json_read::parse(*fs::read_file(w.path(".nuvrel/state.json")))->as_object();
    EXPECT_EQ(state.at("workspace").as_string(), names.back());
  }
}

// Does one restart per case and compares which workspaces come back and with which `modified`.
// That value tells the sources apart: 10 comes from a workspace's own state, 0 from the main state
// file.
TEST(WorkspaceStates, RestoreSources) {
  // A's and B's own states, the main state file naming B; what each case
  // spoils first, and what the restart then restores.
  struct Case {
    const char* what;
    std::vector<std::string> spoil;                      // paths below the root, made unusable
    std::map<std::string, std::int64_t> modified_of_r1;  // per restored workspace
    bool scanned;
  };
  const std::string own_a = ".nuvrel/workspaces/" + base::digest_hex("A") + ".json";
  const std::string own_b = ".nuvrel/workspaces/" + base::digest_hex("B") + ".json";
  const Case cases[] = {
      {"all usable: own states win, with their modified", {}, {{"A", 10}, {"B", 10}}, false},
      {"A's own state unusable: A starts empty", {own_a}, {{"B", 10}}, false},
      {"B's own state unusable: the main state file has B", {own_b}, {{"A", 10}, {"B", 0}}, false},
      {"only the main state file (an older mirror)", {own_a, own_b}, {{"B", 0}}, false},
      {"no usable state at all: the scan runs", {own_a, own_b, ".nuvrel/state.json"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    // A is synced before B, so the main state file names B and cannot help A when A's own state is
    // spoiled.
    for (const auto* ws : {"A", "B"}) {
      w.app[ws].pages = {page(std::string(ws) + "-r1", "Notes", 10)};
      w.sync(ws);
    }
    // A JSON text cut off after a key: the file exists and can be read, but does not parse.
    for (const auto& rel : c.spoil) ASSERT_TRUE(fs::write_file_atomic(w.path(rel), "{\"workspace\":"));
    test::LogCapture log;
    w.restart();
    std::map<std::string, std::int64_t> restored;
    for (const auto& [ws, n] : w.syncer->file_counts()) {
      // This entry stands for files without a known workspace and is not a restored one; in the
      // last case it would otherwise spoil the comparison with an empty map.
      if (ws == k_unknown_workspace) continue;
      restored[ws] = w.syncer->files(ws).at(ws + "-r1").modified;
    }
    EXPECT_EQ(restored, c.modified_of_r1);
    EXPECT_EQ(log.contains("[mdmirror] Found 2 existing markdown files (no sidecar found)"), c.scanned);
  }
}

TEST(WorkspaceStates, AStateFileUnderAnotherWorkspacesNameIsPassedOver) {
  World w;
  w.app["A"].pages = {page("r1", "Notes", 10)};
  w.sync("A");
  // The content stays valid and only the name is wrong, so a refusal can come from the comparison
  // of name and digest alone.
  ASSERT_TRUE(fs::rename_path(w.path(".nuvrel/workspaces/" + base::digest_hex("A") + ".json"),
                              w.path(".nuvrel/workspaces/" + base::digest_hex("B") + ".json")));
  // Otherwise A could be restored from the main state file, and the check would say nothing about
  // the renamed one.
  fs::remove_quietly(w.path(".nuvrel/state.json"));
  w.restart();
  // The page is still on disk, so the scan finds it, but without a workspace.
  EXPECT_EQ(w.syncer->file_counts(), (std::map<std::string, std::size_t>{{k_unknown_workspace, 1}}));
}

TEST(WorkspaceStates, PluginAndCollectionFilesAreWrittenOnlyWhenTheyChanged) {
  World w;
  auto& ws = w.app["A"];
  ws.collections = {{"Notes", "c-1"}, {"Tasks", "c-2"}};
  ws.plugins = {plugin("plugins", "same.js", "same()"), plugin("plugins", "edited.js", "app()"),
                plugin("plugins", "removed.css", "a{}"), plugin("plugins", "changed.js", "v1()")};
  w.sync("A");
  const auto first = identity(w.path("plugins/same.js"));
  const auto tasks_meta = identity(w.path("Tasks/.collection.json"));

  // Nothing changed: nothing is written, and the summary says so.
  {
    test::LogCapture log(true);
    w.sync("A");
    EXPECT_TRUE(log.contains("[mdmirror] WS A: no changes (0 total records)"));
    EXPECT_EQ(identity(w.path("plugins/same.js")), first);
    EXPECT_EQ(identity(w.path("Tasks/.collection.json")), tasks_meta);
  }

  // The user edits and removes files; the app changes one plugin and one
  // collection's GUID.
  ASSERT_TRUE(fs::write_file_atomic(w.path("plugins/edited.js"), "mine()"));
  fs::remove_quietly(w.path("plugins/removed.css"));
  ASSERT_TRUE(fs::write_file_atomic(w.path("Notes/.collection.json"), "{}"));
  ws.plugins[3] = plugin("plugins", "changed.js", "v2()");
  ws.collections[1].guid = "c-2b";
  test::LogCapture log(true);
  w.sync("A");
  // The 3 are edited.js, removed.css and changed.js. The two collection files written again in the
  // same sync do not show in this line.
  EXPECT_TRUE(log.contains(
      "[mdmirror] WS A: wrote 0 files, trashed 0, renamed 0, blobs 0, plugins 3 (0 total records)"));
  EXPECT_EQ(fs::read_file(w.path("plugins/edited.js")).value_or(""), "app()");
  EXPECT_EQ(fs::read_file(w.path("plugins/removed.css")).value_or(""), "a{}");
  EXPECT_EQ(fs::read_file(w.path("plugins/changed.js")).value_or(""), "v2()");
  EXPECT_EQ(fs::read_file(w.path("Notes/.collection.json")).value_or(""), R"({"guid":"c-1"})");
  EXPECT_EQ(fs::read_file(w.path("Tasks/.collection.json")).value_or(""), R"({"guid":"c-2b"})");
  EXPECT_EQ(identity(w.path("plugins/same.js")), first);

  // The digests live with the state: after a restart the same answer still
  // writes nothing.
  w.restart();
  const auto before = identity(w.path("plugins/changed.js"));
  test::LogCapture after_restart(true);
  w.sync("A");
  EXPECT_TRUE(after_restart.contains("[mdmirror] WS A: no changes (0 total records)"));
  EXPECT_EQ(identity(w.path("plugins/changed.js")), before);
}

// B's directory holds no page and is absent from A's answer, so only the remembered collection
// directories of B keep it from being removed like "Stray". After the restart these have to come
// from B's state file.
TEST(WorkspaceStates, AnotherWorkspacesEmptyCollectionIsNoOrphan) {
  World w;
  w.app["A"].collections = {{"Notes", "c-1"}};
  w.app["B"].collections = {{"Empty", "c-2"}};
  w.sync("B");
  ASSERT_TRUE(fs::make_dirs(w.path("Stray")));
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in one process");
    if (restart) w.restart();
    const auto empty = identity(w.path("Empty"));
    w.sync("A");
    EXPECT_EQ(identity(w.path("Empty")), empty);
    EXPECT_EQ(fs::kind_of(w.path("Stray")), fs::Kind::missing);  // nobody's collection: removed
    ASSERT_TRUE(fs::make_dirs(w.path("Stray")));
  }
}

TEST(WorkspaceStates, AnUnchangedStateFileIsNotWrittenAgain) {
  World w;
  w.app["A"].pages = {page("r1", "Notes", 10)};
  w.sync("A");
  const auto own = w.path(".nuvrel/workspaces/" + base::digest_hex("A") + ".json");
  const auto written = identity(own);
  w.sync("A");
  EXPECT_EQ(identity(own), written);
  w.restart();
  w.sync("A");
  EXPECT_EQ(identity(own), written);
  // Removed by hand: the next sync writes it again.
  fs::remove_quietly(own);
  w.sync("A");
  EXPECT_TRUE(fs::stamp_of(own));

  // Each kind of change reaches it, in one process and after a restart.
  const auto holds = [&](const std::string& text) {
    // Quotes inside `text` make it match a whole JSON string: "r1" with its quotes is not found in
    // "r1.md".
    return fs::read_file(own).value_or("").find(text) != std::string::npos;
  };
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in one process");
    if (restart) w.restart();
    // The second pass needs names of its own, since those added in the first are known already and
    // would prove nothing about a new change.
    const std::string tag = restart ? "2" : "1";
    w.app["A"].pages.push_back(page("new" + tag, "Notes", 30));
    w.sync("A");
    EXPECT_TRUE(holds("\"new" + tag + "\""));
    w.app["A"].blobs.push_back("blob" + tag);
    w.link.blobs["blob" + tag] = "bytes";
    w.sync("A");
    EXPECT_TRUE(holds("\"blob" + tag + "\""));
    w.app["A"].plugins.push_back(plugin("plugins", "p" + tag + ".js", "x"));
    w.sync("A");
    EXPECT_TRUE(holds("plugins/p" + tag + ".js"));
    w.app["A"].collections.push_back({"Dir" + tag, "c" + tag});
    w.sync("A");
    EXPECT_TRUE(holds("\"Dir" + tag + "\""));
    // The GUID is copied before the erase destroys the page. The first pass removes "r1" and
    // leaves "new1" in front, which the second pass then removes after adding "new2".
    const std::string gone(w.app["A"].pages.front().at("guid").as_string());
    w.app["A"].pages.erase(w.app["A"].pages.begin());
    w.sync("A");
    EXPECT_FALSE(holds("\"" + gone + "\"")) << gone;
  }
}

}  // namespace
}  // namespace nuvrel::mirror
