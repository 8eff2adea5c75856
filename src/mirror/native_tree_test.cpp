// One sync into a real directory of this system, with names that differ
// between systems: letters beyond ASCII, names Windows reserves, and names
// that would climb out of the root on Windows. What lands on disk, and the
// state file, must be the same on every system.

#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_read.h"
#include "mirror/file_syncer.h"
#include "mirror/sync_workspace.h"
#include "support/log_capture.h"
#include "support/scripted_link.h"
#include "support/temp_dir.h"

namespace nuvrel::mirror {
namespace {

namespace fs = base::files;
namespace json = boost::json;
using Names = std::vector<std::string>;

json::object page(const std::string& guid, const std::string& dir, const std::string& name) {
  return {{"guid", guid},         {"filename", name},
          {"collectionDir", dir}, {"content", "---\nguid: " + guid + "\n---\n# " + name},
          {"modified", 1000},     {"contentHash", 5}};
}

Names names_in(const std::string& dir) {
  Names out;
  for (const auto& e : fs::list_dir(dir).value_or(std::vector<fs::Entry>{})) out.push_back(e.name);
  return out;
}

TEST(MirrorOnThisSystem, WritesTheSameTreeAndStateWithUnusualNames) {
  test::TempDir tmp;
  const std::string root = fs::join(tmp.path(), "Spiegel ✓");
  // Where "..\\outside" leads on Windows, made so that a write there would succeed.
  const std::string outside = fs::join(tmp.path(), "outside");
  ASSERT_TRUE(fs::make_dirs(outside));
  FileSyncer syncer{root, false};
  ASSERT_TRUE(syncer.init_dir());
  test::ScriptedLink link;
  link.blobs["b1"] = "picture bytes";
  const json::array files{
      page("r1", "Übersicht ✓", "Café – Notizen.md"),
      page("r2", "日本語", "メモ 🎉.md"),
      page("r3", "Übersicht ✓", "con.md"),
      page("r4", "Übersicht ✓", "NUL .md"),
      page("r5", "aux", "x.md"),
      page("r6", "Übersicht ✓", "a:b.md"),
      page("r7", "..\\outside", "x.md"),
      page("r8", "C:\\outside", "x.md"),
      page("r9", "Übersicht ✓", "..\\..\\x.md"),
      page("r10", "\\\\server\\share", "x.md"),
      page("r11", "Übersicht ✓", "ends."),
      page("r12", "Übersicht ✓", "COM10.md"),
  };
  json::object first{{"workspace_guid", "ws"},
                     {"total_records", 12},
                     {"total_files", 12},
                     {"has_more", false},
                     {"files", files}};
  first["collection_dirs"] = json::array{"Übersicht ✓", "日本語", "..\\outside", "CON"};
  // Collection metadata names a directory without the name test: only the
  // containment test stands between these and the outside.
  first["collection_meta"] = json::array{json::object{{"dirName", "Übersicht ✓"}, {"guid", "c1"}},
                                         json::object{{"dirName", "..\\outside"}, {"guid", "c2"}},
                                         json::object{{"dirName", "日本語:stream"}, {"guid", "c3"}}};
  first["blob_refs"] = json::array{json::object{{"guid", "b1"}, {"filename", "Bild ✓.png"}},
                                   json::object{{"guid", "b2"}, {"filename", "LPT1.png"}}};
  link.pages = {json::serialize(first)};
  test::LogCapture log(false);
  ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));

  EXPECT_EQ(names_in(tmp.path()), (Names{"Spiegel ✓", "outside"}));
  EXPECT_EQ(names_in(outside), Names{});
  EXPECT_EQ(names_in(root), (Names{".nuvrel", "files", "trashed", "Übersicht ✓", "日本語"}));
  EXPECT_EQ(names_in(fs::join(root, "Übersicht ✓")),
            (Names{".collection.json", "COM10.md", "Café – Notizen.md"}));
  EXPECT_EQ(names_in(fs::join(root, "日本語")), Names{"メモ 🎉.md"});
  EXPECT_EQ(names_in(fs::join(root, "files")), Names{"Bild ✓.png"});
  EXPECT_EQ(fs::read_file(fs::join(root, "Übersicht ✓/Café – Notizen.md")).value_or(""),
            "---\nguid: r1\n---\n# Café – Notizen.md");
  EXPECT_EQ(fs::read_file(fs::join(root, "files/Bild ✓.png")).value_or(""), "picture bytes");
  for (const char* line :
       {"invalid filename: con.md", "invalid filename: NUL .md", "invalid collection dir: aux",
        "invalid filename: a:b.md", "invalid collection dir: ..\\outside",
        "invalid collection dir: C:\\outside", "invalid filename: ..\\..\\x.md",
        "invalid collection dir: \\\\server\\share", "invalid filename: ends."}) {
    EXPECT_TRUE(log.contains(std::string("[mdmirror] Skipping file with ") + line)) << line;
  }
  EXPECT_TRUE(log.contains("[mdmirror] Skipping blob with invalid filename: LPT1.png"));
  EXPECT_EQ(link.downloads, Names{"b1"});

  // Stored relative paths keep "/" on every system.
  const auto state = base::json_read::parse(fs::read_file(fs::join(root, ".nuvrel/state.json")).value_or(""));
  ASSERT_TRUE(state);
  const auto& records = state->as_object().at("records").as_object();
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(records.at("r1").at("path"), "Übersicht ✓/Café – Notizen.md");
  EXPECT_EQ(records.at("r2").at("path"), "日本語/メモ 🎉.md");
  EXPECT_EQ(state->as_object().at("blobFiles").as_object().begin()->key(), "files/Bild ✓.png");

  // A restart reads the same state back and the next sync moves the files
  // through those paths: a rename and a trash on the native separator.
  FileSyncer again{root, false};
  again.scan_existing_files();
  json::object second{{"workspace_guid", "ws"},
                      {"total_records", 2},
                      {"total_files", 0},
                      {"has_more", false},
                      {"files", json::array{}}};
  second["collection_dirs"] = json::array{"Übersicht ✓", "日本語"};
  second["rename_files"] =
      json::array{json::object{{"from", "日本語/メモ 🎉.md"}, {"to", "Übersicht ✓/メモ.md"}}};
  second["trash"] = json::array{"r1"};
  link.pages = {json::serialize(second)};
  ASSERT_TRUE(sync_workspace(again, link, "ws", "WS"));
  EXPECT_EQ(names_in(fs::join(root, "Übersicht ✓")), (Names{".collection.json", "COM10.md", "メモ.md"}));
  EXPECT_EQ(names_in(fs::join(root, "trashed")), Names{"Café – Notizen.md"});
  EXPECT_EQ(names_in(root), (Names{".nuvrel", "files", "trashed", "Übersicht ✓", "日本語"}));
}

}  // namespace
}  // namespace nuvrel::mirror
