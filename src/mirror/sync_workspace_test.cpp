/*
 * Runs sync_workspace end to end over a temporary directory and a scripted link, and judges it by
 * the files on disk, the log lines and the saved state. Tests build export answers as JSON text
 * with page_file and answer, and mostly hand them to Mirror::sync, which queues them as pages and
 * runs one sync. Syncs of one Mirror share its directory, the syncer's tables and the link's
 * record of calls, so a second sync starts from what the first left. Log wording is compared
 * literally, so a reworded message needs its test changed too.
 */
#include "mirror/sync_workspace.h"

#include "base/files.h"
#include "base/json_read.h"
#include "mirror/export_fetch.h"
#include "support/log_capture.h"
#include "support/scripted_link.h"
#include "support/temp_dir.h"

#include <boost/json/array.hpp>
#include <fmt/format.h>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

namespace nuvrel::mirror {
namespace {

namespace fs = base::files;
namespace json = boost::json;

// An empty content asks for the default text, so a page that is really empty cannot be made here.
// For guid r1 and name One.md the default is "---\nguid: r1\n---\n# One.md", which gives the file
// on disk its guid as front matter.
json::object page_file(const std::string& guid, const std::string& dir, const std::string& name,
                       const std::string& content = "") {
  // The modified time 1000 and the hash 77 are the same for every page, whatever its content, and
  // tests compare them literally. The collection guid follows from the directory: Notes gives
  // c-Notes, which the tests pair with the guids in collection_meta.
  return {{"guid", guid},
          {"filename", name},
          {"collectionDir", dir},
          {"content", content.empty() ? "---\nguid: " + guid + "\n---\n# " + name : content},
          {"modified", 1000},
          {"collection_guid", "c-" + dir},
          {"contentHash", 77}};
}

/// An export answer: `extra` members over an empty first page.
std::string answer(json::array files, json::object extra = {}) {
  // Both totals default to the number of files in this one page, so a test with several pages
  // passes total_files itself through extra.
  json::object o{{"workspace_guid", "ws"},     {"workspace_dir", "WS"}, {"total_records", files.size()},
                 {"total_files", files.size()}, {"has_more", false},     {"files", std::move(files)}};
  // Applied after the defaults so that an extra member replaces one of the same name: {"has_more",
  // true} overrides the false above, while a new name such as trash is added.
  for (auto& [k, v] : extra) o[k] = v;
  return json::serialize(o);
}

// The order of the members matters: root is taken from tmp and syncer from root, and members are
// constructed in the order they are declared.
struct Mirror {
  test::TempDir tmp;
  std::string root = tmp.path();
  FileSyncer syncer{root, false};
  test::ScriptedLink link;

  // The pages replace those of the sync before, but the link's calls and downloads keep adding up.
  // Checks after a second sync therefore see both, and known_files(1) is what the second call
  // offered.
  base::Status sync(std::vector<std::string> pages) {
    link.pages = std::move(pages);
    return sync_workspace(syncer, link, "ws", "WS");
  }
  // A file that cannot be read gives "<missing>", so a failed comparison shows the absence and a
  // test need not unwrap a result.
  std::string read(const std::string& rel) const { return fs::read_file(root + "/" + rel).value_or("<missing>"); }
  fs::Kind kind(const std::string& rel) const { return fs::kind_of(root + "/" + rel); }
  // Needs a state file on disk: without one, read gives "<missing>", which is not JSON, and there
  // is no object to return. Each call reads the file anew.
  json::object state() const { return base::json_read::parse(read(".nuvrel/state.json"))->as_object(); }
  // A directory that cannot be listed gives the same empty list as an empty one, so use kind where
  // the difference matters. Comparisons count on byte order, in which ".nuvrel" comes before
  // "Ideas" and "Ideas" before "files".
  std::vector<std::string> names(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::list_dir(root + "/" + rel).value_or(std::vector<fs::Entry>{})) out.push_back(e.name);
    return out;
  }
};

using Names = std::vector<std::string>;

// One export with each sort of content, applied to an empty root: two pages, collection metadata,
// an attachment and a plugin file.
TEST(SyncWorkspace, FirstSyncWritesTheTreeAndTheState) {
  Mirror m;
  m.link.blobs["b1"] = "PNG bytes";
  test::LogCapture log(true);
  ASSERT_TRUE(m.sync({answer(
      {page_file("r1", "Notes", "One.md"), page_file("r2", "Ideas", "Two.md")},
      {{"collection_dirs", json::array{"Notes", "Ideas"}},
       {"collection_meta", json::array{json::object{{"dirName", "Notes"}, {"guid", "c-Notes"}},
                                       json::object{{"dirName", "Ideas"}, {"guid", "c-Ideas"}}}},
       {"blob_refs", json::array{json::object{{"guid", "b1"}, {"filename", "pic.png"}, {"local_path", "x"}}}},
       {"plugin_files", json::array{page_file("p1", "plugins", "main.js", "run()")}}})}));

  // The known files are gathered before the export is fetched, so the first call offers none, even
  // though the tables are filled by the end of the sync.
  EXPECT_TRUE(m.link.known_files().empty());
  EXPECT_EQ(m.link.calls[0].at("limit"), 500);
  EXPECT_EQ(m.link.calls[0].at("offset"), 0);
  EXPECT_EQ(m.read("Notes/One.md"), "---\nguid: r1\n---\n# One.md");
  // The metadata file leaves out dirName, which its own directory already tells, and keeps the
  // rest of the entry.
  EXPECT_EQ(m.read("Notes/.collection.json"), R"({"guid":"c-Notes"})");
  // The attachment is placed by its filename under files/; the local_path "x" in the reference has
  // no part in it.
  EXPECT_EQ(m.read("files/pic.png"), "PNG bytes");
  EXPECT_EQ(m.read("plugins/main.js"), "run()");
  EXPECT_EQ(m.kind("trashed"), fs::Kind::directory);
  EXPECT_EQ(m.names(""), (Names{".nuvrel", "Ideas", "Notes", "files", "plugins", "trashed"}));
  EXPECT_EQ(m.names("Notes"), (Names{".collection.json", "One.md"}));  // no temporary files left
  // Attachments and plugin files have counters of their own, so "wrote" covers just the two pages.
  // The total comes from the answer's total_records, not from what was applied.
  EXPECT_TRUE(log.contains("[mdmirror] WS: wrote 2 files, trashed 0, renamed 0, blobs 1, plugins 1 (2 total records)"));
  EXPECT_TRUE(log.contains("[mdmirror]   wrote WS/Notes/One.md"));
  EXPECT_TRUE(log.contains("[mdmirror]   wrote blob WS/files/pic.png"));

  const auto state = m.state();
  EXPECT_EQ(state.at("org"), "org-1");
  EXPECT_EQ(state.at("workspace"), "ws");
  const auto& r1 = state.at("records").at("r1").as_object();
  EXPECT_EQ(r1.at("path"), "Notes/One.md");
  EXPECT_EQ(r1.at("contentHash"), 77);
  // The state keeps the file's real time on disk beside the export's data; it is not the modified
  // value of 1000 that the answer carried.
  EXPECT_EQ(r1.at("diskMtime"), *fs::mtime_ms(m.root + "/Notes/One.md"));
  EXPECT_EQ(state.at("collections").at("c-Ideas").at("path"), "Ideas");
  EXPECT_EQ(state.at("blobs"), (json::array{"b1"}));
  EXPECT_EQ(state.at("blobFiles").at("files/pic.png").at("blobGuid"), "b1");
  EXPECT_EQ(fs::read_file(m.root + "/.nuvrel/.gitignore").value_or(""), "*\n");
}

// The second answer brings no files and repeats the attachment reference, so no counter moves. The
// state must be saved all the same, since save_state runs after every applied export and not just
// after one with changes.
TEST(SyncWorkspace, NoChangeOffersKnownFilesAndStillWritesTheState) {
  Mirror m;
  m.link.blobs["b1"] = "bytes";
  const json::object refs{{"blob_refs", json::array{json::object{{"guid", "b1"}, {"filename", "a.bin"}}}},
                          {"collection_dirs", json::array{"Notes"}}};
  ASSERT_TRUE(m.sync({answer({page_file("r1", "Notes", "One.md")}, refs)}));
  // With the file gone, the state read below can only have been written by the second sync.
  fs::remove_quietly(m.root + "/.nuvrel/state.json");

  test::LogCapture log(true);
  ASSERT_TRUE(m.sync({answer({}, refs)}));
  // Compared as serialized text, so the order of the members counts as well as their values. The
  // entry is keyed by guid and repeats what the first export said of the page.
  EXPECT_EQ(json::serialize(m.link.known_files(1)),
            R"({"r1":{"modified":1000,"filename":"One.md","collection_dir":"Notes","collection_guid":"c-Notes","contentHash":77}})");
  // Both answers refer to b1, but one download in all shows that the second sync took it as
  // already fetched.
  EXPECT_EQ(m.link.downloads, (Names{"b1"}));
  EXPECT_TRUE(log.contains("[mdmirror] WS: no changes (0 total records)"));
  // log_summary picks one of two lines by whether any counter moved, so the line with counts must
  // not appear with zeros.
  EXPECT_FALSE(log.contains("wrote 0 files"));
  EXPECT_EQ(m.state().at("records").at("r1").at("path"), "Notes/One.md");
  EXPECT_TRUE(m.state().contains("blobFiles"));
}

TEST(SyncWorkspace, RenamesMoveDirectoriesAndFilesButNotTheTable) {
  Mirror m;
  ASSERT_TRUE(m.sync({answer({page_file("r1", "Notes", "One.md"), page_file("r2", "A", "x.md")})}));
  test::LogCapture log(true);
  // Three of these eight renames take effect: Notes to Journal, One.md to Uno.md, and x.md from A
  // to B. The others are passed over without a failure in the log: a source that is not there, a
  // path leading upwards, a target not ending in .md, and a source with no directory. Directories
  // are renamed first, so the file rename must already say Journal/One.md.
  ASSERT_TRUE(m.sync({answer(
      {}, {{"rename_collection_dirs", json::array{json::object{{"from", "Notes"}, {"to", "Journal"}},
                                                  json::object{{"from", "Gone"}, {"to", "Else"}},
                                                  json::object{{"from", "../up"}, {"to", "x"}}}},
           {"rename_files", json::array{json::object{{"from", "Journal/One.md"}, {"to", "Journal/Uno.md"}},
                                        json::object{{"from", "A/x.md"}, {"to", "B/x.md"}},
                                        json::object{{"from", "B/x.md"}, {"to", "B/x.txt"}},
                                        json::object{{"from", "x.md"}, {"to", "B/y.md"}},
                                        json::object{{"from", "A/missing.md"}, {"to", "A/m.md"}}}},
           {"collection_dirs", json::array{"Journal", "A", "B"}}})}));
  EXPECT_EQ(m.read("Journal/Uno.md"), "---\nguid: r1\n---\n# One.md");
  // B did not exist when this file was moved, because renames run before the collection
  // directories are made; the rename has to provide the directory itself.
  EXPECT_EQ(m.read("B/x.md"), "---\nguid: r2\n---\n# x.md");
  EXPECT_EQ(m.kind("Notes"), fs::Kind::missing);
  EXPECT_TRUE(log.contains("[mdmirror]   renamed dir WS/Notes → Journal"));
  EXPECT_TRUE(log.contains("[mdmirror]   renamed file WS/A/x.md → B/x.md"));
  EXPECT_TRUE(log.contains("[mdmirror] WS: wrote 0 files, trashed 0, renamed 3, blobs 0, plugins 0 (0 total records)"));
  EXPECT_FALSE(log.contains("Failed to rename"));
  // A rename moves things on disk and leaves the record alone, so r1 is still listed under its old
  // path although the file is now Journal/Uno.md.
  EXPECT_EQ(m.state().at("records").at("r1").at("path"), "Notes/One.md");
}

TEST(SyncWorkspace, TrashNeverReplacesAndForgetsWhatIsGone) {
  Mirror m;
  ASSERT_TRUE(m.sync({answer({page_file("r1", "Notes", "One.md"), page_file("r2", "Notes", "Two.md"),
                              page_file("r3", "Notes", "Three.md")},
                             {{"collection_dirs", json::array{"Notes"}}})}));
  // Takes the name that r1 will want in trashed/, so that trashing r1 has to find another.
  ASSERT_TRUE(fs::write_file_atomic(m.root + "/trashed/One.md", "older trash"));
  // No sync brought this file, so the tables do not have it; the guid in its front matter is what
  // ties it to the trash entry "stray".
  ASSERT_TRUE(fs::write_file_atomic(m.root + "/Notes/Stray.md", "---\nguid: stray\n---\n"));
  fs::remove_quietly(m.root + "/Notes/Three.md");

  test::LogCapture log(true);
  // The five guids take different ways: r1 meets a taken name, r2 moves plainly, r3 is known but
  // has no file, stray has a file but no record, and unknown has neither. Three files move, hence
  // "trashed 3" below.
  ASSERT_TRUE(m.sync({answer({}, {{"trash", json::array{"r1", "r2", "r3", "stray", "unknown"}},
                                  {"collection_dirs", json::array{"Notes"}}})}));
  EXPECT_EQ(m.read("trashed/One.md"), "older trash");
  EXPECT_EQ(m.read("trashed/Two.md"), "---\nguid: r2\n---\n# Two.md");
  EXPECT_EQ(m.read("trashed/Stray.md"), "---\nguid: stray\n---\n");
  const auto trashed = m.names("trashed");
  ASSERT_EQ(trashed.size(), 4u);
  // The conflict name sorts first because "One.c" comes before "One.m", so index 0 is the renamed
  // r1 and not the older trash. The part after "conflict-" is left open.
  EXPECT_TRUE(trashed[0].starts_with("One.conflict-") && trashed[0].ends_with(".md")) << trashed[0];
  EXPECT_EQ(m.read("trashed/" + trashed[0]), "---\nguid: r1\n---\n# One.md");
  EXPECT_EQ(m.names("Notes"), Names{});
  EXPECT_TRUE(log.contains("[mdmirror] WS: wrote 0 files, trashed 3, renamed 0, blobs 0, plugins 0 (0 total records)"));
  // Copied out with auto, because the object returned by state() is gone at the end of this
  // statement.
  const auto records = m.state().at("records").as_object();
  EXPECT_EQ(records.size(), 1u);  // the vanished r3 stays known
  EXPECT_TRUE(records.contains("r3"));
}

TEST(SyncWorkspace, OrphanDirectoriesGoOnlyWhenEmpty) {
  Mirror m;
  // All start out empty. Old may go, while Notes is named by the export, and .dot, files and
  // trashed stay although collection_dirs does not list them.
  for (const char* d : {"Old", "Keep", ".dot", "files", "trashed", "Notes"}) ASSERT_TRUE(fs::make_dirs(m.root + "/" + d));
  ASSERT_TRUE(fs::write_file_atomic(m.root + "/Keep/x.md", "mine"));
  test::LogCapture log(true);
  ASSERT_TRUE(m.sync({answer({}, {{"collection_dirs", json::array{"Notes"}}})}));
  EXPECT_EQ(m.names(""), (Names{".dot", ".nuvrel", "Keep", "Notes", "files", "trashed"}));
  EXPECT_TRUE(log.contains("[mdmirror]   removed empty orphan dir WS/Old"));
  EXPECT_TRUE(log.contains("[mdmirror]   keeping orphan dir WS/Keep (not empty)"));
  EXPECT_EQ(m.read("Keep/x.md"), "mine");
}

// Checks both sides of the page limit: 500 files fit one call and are not called large, while 501
// need a second call at offset 500.
TEST(SyncWorkspace, PagesOf500) {
  const auto files = [](int from, int count) {
    json::array out;
    for (int i = from; i < from + count; ++i) out.push_back(page_file(fmt::format("r{}", i), "C", fmt::format("{}.md", i), "x"));
    return out;
  };
  {
    Mirror m;
    test::LogCapture log(true);
    ASSERT_TRUE(m.sync({answer(files(0, 500), {{"total_files", 500}})}));
    EXPECT_EQ(m.link.calls.size(), 1u);
    EXPECT_FALSE(log.contains("Large export"));
    EXPECT_EQ(m.names("C").size(), 500u);
  }
  {
    Mirror m;
    test::LogCapture log(true);
    // The second page also carries a trash list and a collection directory, to show that neither
    // is used. Were r0 trashed, C would hold 500 files instead of 501.
    ASSERT_TRUE(m.sync({answer(files(0, 500), {{"total_files", 501}, {"has_more", true}}),
                        answer(files(500, 1), {{"total_files", 501}, {"trash", json::array{"r0"}},
                                               {"collection_dirs", json::array{"Z"}}})}));
    ASSERT_EQ(m.link.calls.size(), 2u);
    EXPECT_EQ(m.link.calls[1].at("offset"), 500);
    // Nothing is applied until all pages are in, so every page of one export must be asked for
    // with the same known files.
    EXPECT_EQ(m.link.calls[1].at("known_files"), m.link.calls[0].at("known_files"));
    EXPECT_TRUE(log.contains("[mdmirror] Large export: 501 files, fetching in pages of 500"));
    EXPECT_EQ(m.names("C").size(), 501u);  // r0 not trashed: later pages give files only
    EXPECT_EQ(m.kind("Z"), fs::Kind::missing);
  }
}

/// `total_files` is a figure for the log, not a bound: tabs leave it out or
/// count otherwise, and an export goes on while pages bring files.
TEST(SyncWorkspace, PagingGoesOnWhilePagesBringFiles) {
  const auto files = [](int from, int count) {
    json::array out;
    for (int i = from; i < from + count; ++i) out.push_back(page_file(fmt::format("r{}", i), "C", fmt::format("{}.md", i), "x"));
    return out;
  };
  // The answer helper always writes total_files, so leaving it out means parsing the finished page
  // and erasing the member.
  const auto without_total = [](std::string page) {
    auto o = base::json_read::parse(page)->as_object();
    o.erase("total_files");
    return json::serialize(o);
  };
  struct Case {
    const char* what;
    std::vector<std::string> pages;
  };
  // Both cases must end with 500 + 3 = 503 files after two calls. In the second, a total of 100 is
  // already passed by the first page, so a fetch that stopped at the total would leave the last
  // three out.
  const Case cases[] = {
      {"no total_files", {without_total(answer(files(0, 500), {{"has_more", true}})), without_total(answer(files(500, 3)))}},
      {"total_files below what came", {answer(files(0, 500), {{"has_more", true}, {"total_files", 100}}),
                                       answer(files(500, 3), {{"total_files", 100}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mirror m;
    auto ok = m.sync(c.pages);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(m.link.calls.size(), 2u);
    EXPECT_EQ(m.names("C").size(), 503u);
  }
}

TEST(SyncWorkspace, PagingThatStopsAdvancingFails) {
  {
    Mirror m;
    // A page with no files leaves the offset at 0, so asking again would repeat the same request;
    // the sync gives up after this one call.
    auto ok = m.sync({answer({}, {{"has_more", true}, {"total_files", 10}})});
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message,
              "export paging stopped advancing at offset 0: a page promised more but held no files");
    // Not even trashed/ is there, since that directory is made only after the whole export has
    // been fetched.
    EXPECT_EQ(m.names(""), Names{});
    EXPECT_EQ(m.link.calls.size(), 1u);
  }
  {
    // Every page brings the same file and promises more.
    Mirror m;
    // The link goes on serving its one page. Each answer does hold a file, so the check for empty
    // pages does not trip and the limit on the number of pages ends the loop. The file already
    // received is not written.
    auto ok = m.sync({answer({page_file("r1", "C", "1.md")}, {{"has_more", true}})});
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message,
              fmt::format("export paging stopped after {} pages, still promising more", k_max_export_pages));
    EXPECT_EQ(m.names(""), Names{});
    EXPECT_EQ(m.link.calls.size(), static_cast<std::size_t>(k_max_export_pages));
  }
}

TEST(SyncWorkspace, FailuresBeforeApplyingChangeNothing) {
  using test::ScriptedLink;
  // One reply to the export call, with the place where the link's policy looks for the "not
  // active" notice. The error is compared as a prefix, because the parser's own wording may follow
  // it.
  struct Case {
    const char* what;
    ScriptedLink::Answer reply;
    SyncPolicy::NotActive policy;
    std::string error;  // "" for success without changes
  };
  // The flag in ToolFailure decides the wording: with true, "timeout" becomes "failed to call
  // _internal_export_workspace_markdown: timeout", with false the message passes unchanged. The
  // "not active" notice ends the sync quietly only where the policy looks for it; the same text in
  // the other place is an error.
  const Case cases[] = {
      {"call failed", std::unexpected(ToolFailure{true, "timeout"}), SyncPolicy::NotActive::in_answer,
       "failed to call _internal_export_workspace_markdown: timeout"},
      {"tool error passes unchanged", std::unexpected(ToolFailure{false, "tool error: boom"}),
       SyncPolicy::NotActive::in_answer, "tool error: boom"},
      {"not JSON", std::string("nope"), SyncPolicy::NotActive::in_answer, "failed to parse export data: "},
      {"wrong member type", std::string(R"({"files":"x"})"), SyncPolicy::NotActive::in_answer,
       "failed to parse export data: "},
      {"not active in the answer", std::string("Workspace not active"), SyncPolicy::NotActive::in_answer, ""},
      {"not active as an object", std::string(R"({"message":"Workspace not active in any tab"})"),
       SyncPolicy::NotActive::in_answer, ""},
      {"an object that is no export", std::string(R"({"message":"later"})"), SyncPolicy::NotActive::in_answer,
       "failed to parse export data: not an export answer"},
      {"the standalone sync reads the object", std::string(R"({"message":"Workspace not active in any tab"})"),
       SyncPolicy::NotActive::in_call_error, "failed to parse export data: not an export answer"},
      {"not active in the error", std::unexpected(ToolFailure{true, "workspace ws not active in any tab"}),
       SyncPolicy::NotActive::in_call_error, ""},
      {"the standalone sync reads the answer", std::string("Workspace not active"),
       SyncPolicy::NotActive::in_call_error, "failed to parse export data: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mirror m;
    m.link.sync_policy.not_active = c.policy;
    // Answers from this function instead of queued pages, so the sync is called directly rather
    // than through Mirror::sync. Capturing c by reference is enough, as the call ends within this
    // turn of the loop.
    m.link.answer = [&](const json::object&) { return c.reply; };
    auto ok = sync_workspace(m.syncer, m.link, "ws", "WS");
    if (c.error.empty()) {
      EXPECT_TRUE(ok);
    } else {
      ASSERT_FALSE(ok);
      EXPECT_TRUE(ok.error().message.starts_with(c.error)) << ok.error().message;
    }
    // Holds for the successful cases too: an inactive workspace returns before trashed/ is made
    // and before any state is saved.
    EXPECT_EQ(m.names(""), Names{});
  }
}

// The phrase counts as a notice only when the answer is not an export, so a page that merely
// quotes it must be written like any other.
TEST(SyncWorkspace, ThePhraseInsideAPageIsStillAnExport) {
  Mirror m;
  ASSERT_TRUE(m.sync({answer({page_file("r1", "Notes", "One.md", "Workspace not active: a note about it")})}));
  EXPECT_EQ(m.read("Notes/One.md"), "Workspace not active: a note about it");
}

TEST(SyncWorkspace, AnExportWithHalfAnEmojiIsMirrored) {
  Mirror m;
  // As a browser writes a page whose text was cut inside an emoji.
  std::string page = answer({page_file("r1", "Notes", "Cut HALF.md", "# Cut HALF")});
  // Works on the finished JSON text, putting in the escape for the first half of a surrogate pair,
  // which valid UTF-8 cannot hold by itself. HALF stands in both the filename and the content, and
  // the loop ends because the replacement does not contain it.
  for (std::size_t at; (at = page.find("HALF")) != std::string::npos;) page.replace(at, 4, "\\ud83d");
  ASSERT_TRUE(m.sync({page}));
  // The lone half becomes U+FFFD, the bytes EF BF BD, in the name as well as in the text, and the
  // rest of the page is kept.
  EXPECT_EQ(m.read("Notes/Cut \xEF\xBF\xBD.md"), "# Cut \xEF\xBF\xBD");
}

TEST(SyncWorkspace, AttachmentsKnownAreNotFetchedAgain) {
  Mirror m;
  m.link.blobs = {{"b1", "one"}, {"b2", "two"}};
  const auto refs = [](json::array list) { return json::object{{"blob_refs", std::move(list)}}; };
  const json::object b1{{"guid", "b1"}, {"filename", "one.bin"}};
  const json::object b2{{"guid", "b2"}, {"filename", "two.bin"}};
  const json::object missing{{"guid", "b3"}, {"filename", "three.bin"}};
  test::LogCapture log;
  ASSERT_TRUE(m.sync({answer({}, refs({b1, missing}))}));
  // Deleting the file does not make the next sync fetch it again: what counts is that b1 is
  // recorded as downloaded.
  fs::remove_quietly(m.root + "/files/one.bin");
  ASSERT_TRUE(m.sync({answer({}, refs({b1, b2, missing}))}));
  // The first sync asks for b1 and b3, the second for b2 and b3. A failed download is not
  // recorded, so b3 is tried again each time.
  EXPECT_EQ(m.link.downloads, (Names{"b1", "b3", "b2", "b3"}));
  EXPECT_EQ(m.names("files"), (Names{"two.bin"}));
  EXPECT_EQ(log.count("[mdmirror] Failed to download blob b3: HTTP 404"), 2u);
  const auto state = m.state();
  EXPECT_EQ(state.at("blobs"), (json::array{"b1", "b2"}));
  // The record for one.bin outlives its file, so there are two entries although files/ holds just
  // two.bin.
  EXPECT_EQ(state.at("blobFiles").as_object().size(), 2u);
}

TEST(SyncWorkspace, HostileNamesStayInsideTheRoot) {
  // The root lies one level down, so that a path escaping through ".." would land in outer, where
  // the test can see it.
  test::TempDir outer;
  const std::string root = outer / "mirror";
  ASSERT_TRUE(fs::make_dirs(root));
  FileSyncer syncer(root, false);
  test::ScriptedLink link;
  link.blobs = {{"b1", "x"}, {"b2", "y"}};
  // Every place where an answer can name a path gets a bad one: pages, collection directories,
  // metadata, renames, attachments and plugin files. The names con.md and nul have no separator
  // but are device names on Windows. Only the collection directory ok is acceptable.
  link.pages = {answer(
      {page_file("h1", "Notes", "../x.md"), page_file("h2", "Notes", "con.md"), page_file("h3", "Notes", "a/b.md"),
       page_file("h4", "Notes", "ctl\x01.md"), page_file("h5", "..", "x.md"), page_file("h6", "", "x.md"),
       page_file("h7", "a\\..\\..", "x.md")},
      {{"collection_dirs", json::array{"..", "../out", "ok"}},
       {"collection_meta", json::array{json::object{{"dirName", ".."}, {"guid", "c"}}}},
       {"rename_collection_dirs", json::array{json::object{{"from", "ok"}, {"to", "../moved"}}}},
       {"rename_files", json::array{json::object{{"from", "ok/a.md"}, {"to", "../b.md"}}}},
       {"blob_refs", json::array{json::object{{"guid", "b1"}, {"filename", "../evil.sh"}},
                                 json::object{{"guid", "b2"}, {"filename", "nul"}}}},
       {"plugin_files", json::array{page_file("p", "..", "p.js", "x"), page_file("q", "ok", "../q.js", "x")}}})};
  test::LogCapture log;
  ASSERT_TRUE(sync_workspace(syncer, link, "ws", "WS"));
  for (const char* line : {"[mdmirror] Skipping file with invalid filename: ../x.md",
                           "[mdmirror] Skipping file with invalid filename: con.md",
                           "[mdmirror] Skipping file with invalid filename: a/b.md",
                           "[mdmirror] Skipping file with invalid filename: ctl\x01.md",
                           "[mdmirror] Skipping file with invalid collection dir: ..",
                           "[mdmirror] Skipping file with no collection dir: x.md",
                           "[mdmirror] Skipping file with invalid collection dir: a\\..\\..",
                           "[mdmirror] Skipping blob with invalid filename: ../evil.sh",
                           "[mdmirror] Skipping blob with invalid filename: nul"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
  // Attachment names are checked before anything is fetched, so neither blob is asked for although
  // the link has both.
  EXPECT_TRUE(link.downloads.empty());
  EXPECT_EQ(fs::list_dir(outer.path())->size(), 1u);
  std::vector<std::string> inside;
  const auto listed = fs::list_dir(root);
  for (const auto& e : *listed) inside.push_back(e.name);
  // The sync still runs to its end: ok and files are made and the state is saved, but no plugins
  // directory appears.
  EXPECT_EQ(inside, (Names{".nuvrel", "files", "ok", "trashed"}));
}

TEST(SyncWorkspace, SymbolicLinksAreNeverWrittenThrough) {
  test::TempDir outside;
  Mirror m;
  ASSERT_TRUE(fs::write_file_atomic(outside / "victim.md", "---\nguid: v\n---\nkeep"));
  // Three links lead out of the root: a collection directory, a single page and files/. Each
  // stands where a different step of the sync would write or move something.
  ASSERT_EQ(::symlink(outside.path().c_str(), (m.root + "/Linked").c_str()), 0);
  ASSERT_TRUE(fs::make_dirs(m.root + "/Real"));
  ASSERT_EQ(::symlink((outside / "victim.md").c_str(), (m.root + "/Real/link.md").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (m.root + "/files").c_str()), 0);
  m.link.blobs["b1"] = "x";
  // Puts a record for v straight into the tables, so that the trash step looks for
  // Linked/victim.md, a path that runs through the link.
  m.syncer.store_file("ws", "v", KnownFile{0, "victim.md", "Linked", "", 0, 0});

  test::LogCapture log;
  // Every entry aims at the outside file or its directory. The attachment is called victim.md too,
  // so writing it through the files link would replace the same file.
  ASSERT_TRUE(m.sync({answer(
      {page_file("r1", "Linked", "victim.md", "overwritten"), page_file("r2", "Real", "link.md", "overwritten")},
      {{"collection_dirs", json::array{"Linked", "Real"}},
       {"collection_meta", json::array{json::object{{"dirName", "Linked"}, {"guid", "c"}}}},
       {"trash", json::array{"v"}},
       {"rename_files", json::array{json::object{{"from", "Linked/victim.md"}, {"to", "Real/moved.md"}}}},
       {"blob_refs", json::array{json::object{{"guid", "b1"}, {"filename", "victim.md"}}}},
       {"plugin_files", json::array{page_file("p", "Linked", "victim.md", "overwritten")}}})}));
  EXPECT_TRUE(log.contains("[mdmirror] Skipping file with unsafe path: Linked/victim.md"));
  EXPECT_TRUE(log.contains("[mdmirror] Skipping file with unsafe path: Real/link.md"));
  EXPECT_TRUE(log.contains("[mdmirror] Skipping file rename with unsafe path: Linked/victim.md → Real/moved.md"));
  EXPECT_TRUE(log.contains("[mdmirror] Skipping trash with unsafe path: victim.md"));
  EXPECT_TRUE(log.contains("[mdmirror] Skipping blob with unsafe path: victim.md"));
  // One comparison covers page, attachment and plugin writes as well as the rename and the trash
  // move, since each would have changed or removed this file. The count after it rules out
  // additions such as a metadata file.
  EXPECT_EQ(fs::read_file(outside / "victim.md").value_or(""), "---\nguid: v\n---\nkeep");
  EXPECT_EQ(fs::list_dir(outside.path())->size(), 1u);
  EXPECT_EQ(m.kind("Linked"), fs::Kind::symlink);  // an orphan candidate, but never a directory to remove
}

}  // namespace
}  // namespace nuvrel::mirror
