// mdmirror as users run it: the real binary against a real hub in this
// process and a fake browser tab that serves the export.

#include "base/files.h"
#include "base/json_read.h"
#include "support/child_process.h"
#include "support/dir_tree.h"
#include "support/export_tab.h"
#include "support/hub_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace nuvrel::test {
namespace {

namespace fs = base::files;

// The hub runs in this process while the program under test is started as a separate one, so a
// test can inspect the tab's requests and the files on disk side by side. Member order matters:
// `tab` is made from `hub` and `dir` from `tmp`, and members are initialised in the order they are
// declared and destroyed in reverse.
struct MirrorWorld {
  HubFixture hub;
  std::unique_ptr<FakeTab> tab = hub.connect_tab("https://acme.nuvrel.com/app", "acme.nuvrel.com");
  // Kept so that a test can change what the tab serves between two runs: the rename test edits a
  // page through this pointer and the next export shows the new name.
  std::shared_ptr<std::vector<TabWorkspace>> workspaces;
  TempDir tmp;
  // A path below the temporary directory that the fixture itself does not create, so a plain first
  // run starts without a mirror directory. Tests that need one beforehand make it themselves.
  std::string dir = tmp / "mirror";

  explicit MirrorWorld(std::vector<TabWorkspace> ws) { workspaces = serve_workspaces(*tab, std::move(ws)); }

  // Each call is a fresh process, so whatever a second run knows of the first it has read back
  // from `dir`. The path goes through path_as_binary_names, and tests that expect the path in the
  // output must spell it the same way.
  RunResult run(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"--port", std::to_string(hub.mcp_port()), "mdmirror", path_as_binary_names(dir)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_binary(args);
  }
  // A file that cannot be read yields "<missing>", so a comparison fails with a readable value and
  // the test goes on.
  std::string read(const std::string& rel) const { return fs::read_file(dir + "/" + rel).value_or("<missing>"); }
  // Keeps the order of the tab's request list, which the tests rely on when they pick a run's
  // calls by index. Requests for other tools, such as download_file, are left out.
  std::vector<boost::json::object> export_calls() const {
    std::vector<boost::json::object> out;
    for (const auto& r : tab->requests()) {
      if (r.tool() == "_internal_export_workspace_markdown") out.push_back(r.arguments().as_object());
    }
    return out;
  }
};

// The first workspace has pages and a blob; the second refuses its export with an error. The blob
// is built with an explicit length of 6 because it holds a NUL byte, at which a plain C string
// would end after four bytes.
std::vector<TabWorkspace> two_workspaces() {
  return {
      TabWorkspace{.guid = "w1",
                   .name = "Team",
                   .pages = {{"r1", "Notes", "One.md", "---\nguid: r1\n---\n# One", 10},
                             {"r2", "Tasks", "Two.md", "---\nguid: r2\n---\n# Two", 20}},
                   .blobs = {{"b1", "pic.png", std::string("\x89PNG\0\x01", 6)}},
                   .refusal = "",
                   .refusal_is_error = true, .plugins = {}},
      TabWorkspace{.guid = "w2", .name = "Solo", .pages = {}, .blobs = {}, .refusal = "Workspace not active",
                   .refusal_is_error = true, .plugins = {}},
  };
}

TEST(MdmirrorCommand, OneShotWritesTheTreeThenOffersWhatItHas) {
  MirrorWorld w(two_workspaces());
  auto r = w.run();
  // One workspace refuses its export, and still the run succeeds and the summary counts both. The
  // per-workspace report is looked for on stderr, the summary on stdout.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, fmt::format("Mirror complete. 2 workspace(s) synced to {}\n", path_as_binary_names(w.dir)));
  EXPECT_NE(r.err.find("[mdmirror] Team: wrote 2 files, trashed 0, renamed 0, blobs 1, plugins 0 (2 total records)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(w.read("Notes/One.md"), "---\nguid: r1\n---\n# One");
  EXPECT_EQ(w.read("Tasks/.collection.json"), R"({"guid":"c-Tasks"})");
  EXPECT_EQ(w.read("files/pic.png"), std::string("\x89PNG\0\x01", 6));
  EXPECT_EQ(w.read(".nuvrel/.gitignore"), "*\n");
  auto state = base::json_read::parse(w.read(".nuvrel/state.json"));
  ASSERT_TRUE(state) << w.read(".nuvrel/state.json");
  EXPECT_EQ(state->at("org"), "");
  EXPECT_EQ(state->at("workspace"), "w1");
  EXPECT_EQ(state->at("records").at("r2").at("path"), "Tasks/Two.md");
  EXPECT_EQ(state->at("blobs"), (boost::json::array{"b1"}));

  // A second, quiet run starts from the workspace's state: it offers both
  // pages as the first run last had them, is given nothing new, downloads
  // nothing and prints nothing.
  const auto before = w.tab->requests().size();
  auto again = w.run({"-q"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "");
  const auto calls = w.export_calls();
  // Guards the index below: with fewer than two calls, the unsigned `size() - 2` would wrap round.
  ASSERT_GE(calls.size(), 2u);
  // Every run exports w1 and then w2, so the last two calls belong to the second run and the one
  // before the last is w1's. Its known_files must hold r1 and r2.
  const auto& known = calls[calls.size() - 2].at("known_files").as_object();
  EXPECT_EQ(known.size(), 2u);
  // Compared as a whole object, so a missing, changed or additional field fails the test. The hash
  // is computed from the page text the tab served.
  const boost::json::object r1{{"modified", 10},
                               {"filename", "One.md"},
                               {"collection_dir", "Notes"},
                               {"collection_guid", "c-Notes"},
                               {"contentHash", content_hash("---\nguid: r1\n---\n# One")}};
  EXPECT_EQ(known.at("r1"), r1) << boost::json::serialize(known);
  EXPECT_EQ(again.err.find("wrote"), std::string::npos) << again.err;
  for (std::size_t i = before; i < w.tab->requests().size(); ++i) EXPECT_NE(w.tab->requests()[i].tool(), "download_file");
}

/// 256 bytes of every value, then `size` more that repeat no short pattern:
/// what a text-mode write, a lost byte or a cut at a buffer's end would spoil.
std::string binary_bytes(std::size_t size) {
  std::string out;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<char>(i));
  // A xorshift generator. The seed must not be zero, since a zero state stays zero for good. Being
  // fixed, it gives the same bytes for the same size on every call, so the served and the expected
  // file can each come from their own call.
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<char>(x & 0xFF));
  }
  return out;
}

/// The tree with the times of this run in its state files (when they were
/// written, when the files were) put as "<time>", so that the rest
/// compares byte for byte.
DirTree without_times(DirTree tree) {
  // Group 1 takes the numeric time fields, group 2 lastSync with its quoted value. The group that
  // did not match is empty, so "$1$2<time>" serves both: "mtimeNs":123 becomes "mtimeNs":<time>,
  // and the quotes round a lastSync value go too. A page's "modified" is not matched, so it stays
  // under test.
  static const std::regex times(R"re(("(?:diskMtime|mtime|mtimeNs)": ?)\d+|("lastSync": ?)"[^"]*")re");
  for (auto& [path, bytes] : tree) {
    // Limited to the JSON files under .nuvrel/, so that a page or attachment is still compared
    // exactly as written, even if its text looks like one of these fields.
    if (path.starts_with(".nuvrel/") && path.ends_with(".json")) bytes = std::regex_replace(bytes, times, "$1$2<time>");
  }
  return tree;
}

/// `text` with each "{name}" replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    // The search goes on behind the inserted value, so a value that contains its own placeholder
    // cannot loop for ever. Pairs are applied in order, which means a later pair also sees text
    // that an earlier one put in.
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

/// The state file of the workspace below once its first page is called
/// `r1_file`, times left out.
std::string expected_state(const std::string& r1_file) {
  // Tabs, key order and the absence of a final newline are part of the expectation. The hashes are
  // written out as numbers instead of being computed, so a change to the hash function shows up
  // here. r1's hash does not depend on `r1_file`: renaming a page leaves its content alone.
  return filled(
      "{\n"
      "\t\"version\": 2,\n"
      "\t\"org\": \"\",\n"
      "\t\"workspace\": \"w1\",\n"
      "\t\"lastSync\": <time>,\n"
      "\t\"records\": {\n"
      "\t\t\"r1\": {\n"
      "\t\t\t\"path\": \"Caf\u00e9/{r1}\",\n"
      "\t\t\t\"contentHash\": 1201432438,\n"
      "\t\t\t\"diskMtime\": <time>,\n"
      "\t\t\t\"collectionGuid\": \"c-Caf\u00e9\"\n"
      "\t\t},\n"
      "\t\t\"r2\": {\n"
      "\t\t\t\"path\": \"Notes/Two.md\",\n"
      "\t\t\t\"contentHash\": 1850958150,\n"
      "\t\t\t\"diskMtime\": <time>,\n"
      "\t\t\t\"collectionGuid\": \"c-Notes\"\n"
      "\t\t}\n"
      "\t},\n"
      "\t\"collections\": {\n"
      "\t\t\"c-Caf\u00e9\": {\n"
      "\t\t\t\"path\": \"Caf\u00e9\"\n"
      "\t\t},\n"
      "\t\t\"c-Notes\": {\n"
      "\t\t\t\"path\": \"Notes\"\n"
      "\t\t}\n"
      "\t},\n"
      "\t\"blobs\": [\n"
      "\t\t\"b1\",\n"
      "\t\t\"b2\"\n"
      "\t],\n"
      "\t\"blobFiles\": {\n"
      "\t\t\"files/all bytes.bin\": {\n"
      "\t\t\t\"blobGuid\": \"b1\",\n"
      "\t\t\t\"mtime\": <time>\n"
      "\t\t},\n"
      "\t\t\"files/photo.jpg\": {\n"
      "\t\t\t\"blobGuid\": \"b2\",\n"
      "\t\t\t\"mtime\": <time>\n"
      "\t\t}\n"
      "\t}\n"
      "}",
      {{"{r1}", r1_file}});
}

/// The workspace's own state, which a later run resumes from.
std::string expected_workspace_state(const std::string& r1_file, int r1_modified) {
  return filled(
      R"({"version":1,"workspace":"w1","records":{)"
      R"("r1":{"dir":"{cafe}","file":"{r1}","modified":{mod},"contentHash":1201432438,"diskMtime":<time>,)"
      R"("collectionGuid":"c-{cafe}"},)"
      R"("r2":{"dir":"Notes","file":"Two.md","modified":20,"contentHash":1850958150,"diskMtime":<time>,)"
      R"("collectionGuid":"c-Notes"}},)"
      R"("blobs":["b1","b2"],"blobFiles":{"files/all bytes.bin":{"blobGuid":"b1","mtime":<time>},)"
      R"("files/photo.jpg":{"blobGuid":"b2","mtime":<time>}},"collectionDirs":["{cafe}","Notes"],)"
      R"("written":{"{cafe}/.collection.json":{"digest":"361c9cba2b54dd43b451e77ed8fe13e0","size":18,)"
      R"("mtimeNs":<time>},)"
      R"("Notes/.collection.json":{"digest":"944f6764354e5cb14d684b222d267ee9","size":18,"mtimeNs":<time>},)"
      R"("plugins/main.js":{"digest":"6b1aaca01281ed57b9119843b7d9b638","size":6,"mtimeNs":<time>}}})",
      {{"{cafe}", "Caf\u00e9"}, {"{r1}", r1_file}, {"{mod}", std::to_string(r1_modified)}});
}

/// The whole tree the mirror leaves, its state files included, is the same
/// wherever the program runs: names beyond ASCII, line ends kept as the app
/// sent them, attachments of any bytes, a page renamed in the app.
TEST(MdmirrorCommand, WritesExactlyTheTreeAndStateFilesTheAppDescribes) {
  // Mixes \r\n and \n on purpose, so a write that normalises line ends in either direction changes
  // the bytes.
  const std::string page = "---\nguid: r1\n---\n# \u00dcber\r\nzwei\n";
  // 3 MiB plus the 256 leading bytes, so the size is not a round multiple of a large buffer.
  const std::string photo = binary_bytes(3 * 1024 * 1024);
  MirrorWorld w({TabWorkspace{.guid = "w1",
                              .name = "\u00c9quipe",
                              .pages = {{"r1", "Caf\u00e9", "\u00dcber.md", page, 10},
                                        {"r2", "Notes", "Two.md", "---\nguid: r2\n---\n", 20}},
                              .blobs = {{"b1", "all bytes.bin", binary_bytes(0)}, {"b2", "photo.jpg", photo}},
                              .refusal = "",
                              .refusal_is_error = true,
                              .plugins = {{"", "plugins", "main.js", "run()\n", 0}}}});
  auto r = w.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string k_workspace_state = ".nuvrel/workspaces/87e637370b4957ecd43efe7fd11db6c0.json";
  // A key ending in "/" is a directory with no content of its own. Listing directories too means
  // that the empty ones, .nuvrel/tmp/ and trashed/, must exist and must hold nothing.
  DirTree expected{
      {".nuvrel/", ""},
      {".nuvrel/.gitignore", "*\n"},
      {".nuvrel/state.json", expected_state("\u00dcber.md")},
      {".nuvrel/tmp/", ""},
      {".nuvrel/workspaces/", ""},
      {k_workspace_state, expected_workspace_state("\u00dcber.md", 10)},
      {"Caf\u00e9/", ""},
      {"Caf\u00e9/.collection.json", "{\"guid\":\"c-Caf\u00e9\"}"},
      {"Caf\u00e9/\u00dcber.md", page},
      {"Notes/", ""},
      {"Notes/.collection.json", "{\"guid\":\"c-Notes\"}"},
      {"Notes/Two.md", "---\nguid: r2\n---\n"},
      {"files/", ""},
      {"files/all bytes.bin", binary_bytes(0)},
      {"files/photo.jpg", photo},
      {"plugins/", ""},
      {"plugins/main.js", "run()\n"},
      {"trashed/", ""},
  };
  EXPECT_EQ(tree_difference(without_times(read_tree(w.dir)), expected), "");

  // Renamed in the app: the file moves, its old name is gone.
  (*w.workspaces)[0].pages[0].filename = "Neu.md";
  (*w.workspaces)[0].pages[0].modified = 11;
  ASSERT_EQ(w.run({"-q"}).exit_code, 0);
  // The rest of `expected` stays as it was, including the empty trashed/: a rename must move the
  // page, not trash the old file and write a new one beside it.
  expected.erase("Caf\u00e9/\u00dcber.md");
  expected["Caf\u00e9/Neu.md"] = page;
  expected[".nuvrel/state.json"] = expected_state("Neu.md");
  expected[k_workspace_state] = expected_workspace_state("Neu.md", 11);
  EXPECT_EQ(tree_difference(without_times(read_tree(w.dir)), expected), "");
}

/// Inode and mtime of a file: both change when it is written again.
std::pair<ino_t, std::int64_t> identity(const std::string& path) {
  // lstat looks at the entry itself, so a file replaced by a symbolic link would show as changed.
  // The word `struct` is needed because a function named stat hides the type.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {0, 0};
  // Whole nanoseconds, so that a rewrite within the same second still shows: 2 s and 5 ns give
  // 2000000005. The cast comes before the multiplication so that it is done in 64 bits.
  return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

TEST(MdmirrorCommand, EveryWorkspaceResumesAndNothingIsWrittenAgain) {
  std::vector<TabWorkspace> three;
  // The letter is part of every folder, page guid and blob name, so the three workspaces share one
  // mirror directory without sharing a file. For "a" the pages are a1 in "Notes a" and a2 in
  // "Tasks a".
  for (const std::string ws : {"a", "b", "c"}) {
    three.push_back(TabWorkspace{.guid = ws,
                                 .name = "WS " + ws,
                                 .pages = {{ws + "1", "Notes " + ws, "One.md", "---\nguid: " + ws + "1\n---\n", 10},
                                           {ws + "2", "Tasks " + ws, "Two.md", "---\nguid: " + ws + "2\n---\n", 20}},
                                 .blobs = {{"blob-" + ws, ws + ".bin", "bytes"}},
                                 .refusal = "",
                                 .refusal_is_error = true,
                                 .plugins = {{"", "plugins " + ws, "main.js", "run()", 0}}});
  }
  MirrorWorld w(std::move(three));
  ASSERT_EQ(w.run().exit_code, 0);
  std::vector<std::string> kept;
  for (const std::string ws : {"a", "b", "c"}) {
    for (const auto& rel : {"Notes " + ws + "/One.md", "Notes " + ws + "/.collection.json", "plugins " + ws + "/main.js"}) {
      kept.push_back(w.dir + "/" + rel);
    }
  }
  std::vector<std::pair<ino_t, std::int64_t>> before;
  for (const auto& p : kept) before.push_back(identity(p));
  const auto first_run = w.export_calls().size();

  auto again = w.run({"--verbose"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const auto calls = w.export_calls();
  // The second run must make exactly as many export calls as the first, which also lets the loop
  // below start at `first_run` and see that run alone.
  ASSERT_EQ(calls.size(), 2 * first_run);
  for (std::size_t i = first_run; i < calls.size(); ++i) {
    const auto ws = std::string(calls[i].at("workspace").as_string());
    SCOPED_TRACE(ws);
    const auto& known = calls[i].at("known_files").as_object();
    ASSERT_EQ(known.size(), 2u) << boost::json::serialize(known);
    // Each workspace must be offered its own pages: the call for "a" has to list a2 with the 20 it
    // was served with. State mixed up between workspaces would fail on the key.
    EXPECT_EQ(known.at(ws + "2").at("modified"), 20);
    EXPECT_NE(again.err.find("[mdmirror] WS " + ws + ": no changes (2 total records)"), std::string::npos) << again.err;
  }
  EXPECT_EQ(again.err.find("wrote"), std::string::npos) << again.err;
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(identity(kept[i]), before[i]) << kept[i];
}

TEST(MdmirrorCommand, RefusalsAndFailures) {
  enum class Prepare { nothing, foreign_file, linked_state_dir };
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    Prepare prepare;
    bool stop_hub;
    int exit_code;
    std::string out_contains;
  };
  // {dir} and {state} are filled in per case, since each gets its own temporary directory. The
  // first two cases differ in --force-directory alone; the third shows that this flag does not
  // override a linked state directory.
  const Case cases[] = {
      {"non-empty directory without .nuvrel", {}, Prepare::foreign_file, false, 1,
       "Failed to initialize directory: directory {dir} is not empty and does not contain a .nuvrel/ folder. Use "
       "--force-directory to override"},
      {"forced", {"--force-directory"}, Prepare::foreign_file, false, 0,
       "Mirror complete. 2 workspace(s) synced to {dir}"},
      {".nuvrel links out of the root", {"--force-directory"}, Prepare::linked_state_dir, false, 1,
       "Failed to initialize directory: state directory {state} is a symbolic link, not a directory"},
      {"no hub", {}, Prepare::nothing, true, 1, "Failed to discover workspaces"},
      {"interval 0 is one-shot", {"--markdown-mirror-interval", "0"}, Prepare::nothing, false, 0, "Mirror complete."},
      {"negative interval is one-shot", {"--markdown-mirror-interval", "-5"}, Prepare::nothing, false, 0,
       "Mirror complete."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MirrorWorld w(two_workspaces());
    if (c.prepare == Prepare::foreign_file) {
      ASSERT_TRUE(fs::make_dirs(w.dir));
      ASSERT_TRUE(fs::write_file_atomic(w.dir + "/mine.txt", "x"));
    }
    const std::string outside = w.dir + "-outside";
    if (c.prepare == Prepare::linked_state_dir) {
      ASSERT_TRUE(fs::make_dirs(w.dir));
      ASSERT_TRUE(fs::make_dirs(outside));
      ASSERT_EQ(::symlink(outside.c_str(), (w.dir + "/.nuvrel").c_str()), 0);
    }
    // For the "no hub" case the fixture's hub keeps running, but the program is pointed at port 1
    // instead, where the connection is expected to fail.
    std::vector<std::string> args{"--port", std::to_string(c.stop_hub ? 1 : w.hub.mcp_port()), "mdmirror",
                                  path_as_binary_names(w.dir)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run_binary(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    std::string expected = c.out_contains;
    // The 5 here and the 7 below are the lengths of "{dir}" and "{state}". One replacement is
    // enough, as no expected text holds the same placeholder twice.
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, path_as_binary_names(w.dir));
    if (auto at = expected.find("{state}"); at != std::string::npos) {
      expected.replace(at, 7, path_as_binary_names(w.dir + "/.nuvrel"));
    }
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    if (c.stop_hub) {
      EXPECT_NE(r.err.find("[mdmirror] Failed to discover workspaces: cannot connect"), std::string::npos) << r.err;
    }
    if (c.prepare == Prepare::linked_state_dir) {
      // The refusal has to come before anything is written: a state file created through the link
      // would turn up in this directory.
      EXPECT_TRUE(fs::list_dir(outside)->empty());
    }
  }
}

TEST(MdmirrorCommand, ContinuousModeSyncsOnEveryTick) {
  MirrorWorld w(two_workspaces());
  // Declared after `w`, so it is destroyed first, while the hub and the temporary directory it
  // works with still exist.
  ChildProcess child(binary_command({"--port", std::to_string(w.hub.mcp_port()), "mdmirror",
                                     path_as_binary_names(w.dir), "--markdown-mirror-interval", "1"}));
  EXPECT_EQ(child.read_line(std::chrono::seconds(20)),
            fmt::format("Continuous mirror to {} (every 1s). Press Ctrl+C to stop.", path_as_binary_names(w.dir)));
  // The first cycle runs at once, then one per tick: three cycles ask for
  // each of the two workspaces three times.
  EXPECT_TRUE(eventually([&] { return w.export_calls().size() >= 6; }, std::chrono::seconds(30)));
  EXPECT_EQ(w.read("Notes/One.md"), "---\nguid: r1\n---\n# One");
}

TEST(MdmirrorCommand, WantsExactlyOnePathThoughItsUseLineShowsItInBrackets) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"mdmirror"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"mdmirror", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
  };
  for (const auto& [args, error] : cases) {
    auto r = run_binary(args);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // `error` ends in a newline and another follows, so a blank line must separate it from the
    // usage text. starts_with also demands that nothing is printed to stderr before the error.
    EXPECT_TRUE(r.err.starts_with(error + "\nUsage:\n  nuvrel mdmirror [path] [flags]\n")) << r.err;
  }
  // Asking for help is exempt from the argument count: no path is given, yet the exit code is 0
  // and the usage goes to stdout.
  const auto help = run_binary({"mdmirror", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("\nUsage:\n  nuvrel mdmirror [path] [flags]\n"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace nuvrel::test
