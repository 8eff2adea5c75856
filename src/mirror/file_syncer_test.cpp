/*
 * Checks the start-up of a FileSyncer and the state file it relies on, against real directories
 * made afresh for each case. The init_dir tests cover which roots are accepted and what is cleaned
 * up; the sidecar tests fix the exact bytes written, what is read back and what is refused; the
 * last two show when start-up scans the pages and when it trusts the state. Links, FIFOs and
 * permission bits are set with POSIX calls. Tests that need filled tables share sample_tables, so
 * changing it shifts the expected text and counts in several of them.
 */
#include "mirror/file_syncer.h"

#include "base/files.h"
#include "mirror/sidecar.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace nuvrel::mirror {
namespace {

namespace fs = base::files;

TEST(FileSyncer, InitDirRules) {
  // The dirs and files are created directly in the root before init_dir runs; ok says whether the
  // root must be accepted.
  struct Case {
    const char* what;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    bool force;
    bool ok;
  };
  const Case cases[] = {
      {"empty", {}, {}, false, true},
      {"dot entries only", {".git"}, {".DS_Store"}, false, true},
      {"marked by a directory", {".nuvrel", "Notes"}, {"x.md"}, false, true},
      {"foreign file", {}, {"x.md"}, false, false},
      {"foreign directory", {"Notes"}, {}, false, false},
      {"forced", {"Notes"}, {"x.md"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir tmp;
    const auto root = tmp / "mirror";
    ASSERT_TRUE(fs::make_dirs(root));
    for (const auto& d : c.dirs) ASSERT_TRUE(fs::make_dirs(root + "/" + d));
    for (const auto& f : c.files) ASSERT_TRUE(fs::write_file_atomic(root + "/" + f, "x"));
    FileSyncer syncer(root, c.force);
    auto ok = syncer.init_dir();
    EXPECT_EQ(ok.has_value(), c.ok);
    if (!ok) {
      EXPECT_EQ(ok.error().message, "directory " + root +
                                        " is not empty and does not contain a .nuvrel/ folder. Use "
                                        "--force-directory to override");
    }
    // The mark is made at once: a first sync killed before its state file
    // must not leave a root that the next start refuses.
    EXPECT_EQ(fs::kind_of(root + "/.nuvrel"), c.ok ? fs::Kind::directory : fs::Kind::missing);
  }
}

/// .nuvrel is the mirror's own: what stands there instead of a directory,
/// or a link to one, refuses the root, forced or not, and nothing is
/// written through it.
TEST(FileSyncer, InitDirRefusesAStateDirectoryThatIsNoDirectory) {
  // The {} in message stands for the root, which differs in each run and is filled in when
  // comparing.
  struct Case {
    const char* what;
    bool link;
    bool force;
    const char* message;
  };
  const Case cases[] = {
      {"link", true, false, "state directory {}/.nuvrel is a symbolic link, not a directory"},
      {"link, forced", true, true, "state directory {}/.nuvrel is a symbolic link, not a directory"},
      {"plain file", false, false, "state directory {}/.nuvrel is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir tmp;
    const auto root = tmp / "mirror";
    // Notes makes the root non-empty, yet the unforced cases still get past the mirror check,
    // because an entry named .nuvrel marks the root whatever its kind. The refusal expected here
    // therefore comes from preparing the state directory.
    ASSERT_TRUE(fs::make_dirs(root + "/Notes"));
    ASSERT_TRUE(fs::make_dirs(tmp / "elsewhere"));
    if (c.link) {
      ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (root + "/.nuvrel").c_str()), 0);
    } else {
      ASSERT_TRUE(fs::write_file_atomic(root + "/.nuvrel", "x"));
    }
    FileSyncer syncer(root, c.force);
    auto ok = syncer.init_dir();
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message, fmt::format(fmt::runtime(c.message), root));
    EXPECT_TRUE(fs::list_dir(tmp / "elsewhere")->empty());
  }
}

TEST(FileSyncer, InitDirClearsTemporariesAKilledProcessLeft) {
  test::TempDir root;
  ASSERT_TRUE(fs::make_dirs(root / ".nuvrel/tmp/odd"));
  ASSERT_TRUE(fs::write_file_atomic(root / ".nuvrel/tmp/.nuvrel-tmp-0badf00d", "half a pa"));
  ASSERT_TRUE(fs::write_file_atomic(root / ".nuvrel/state.json", "{}"));
  FileSyncer syncer(root.path(), false);
  ASSERT_TRUE(syncer.init_dir());
  // The half-written file is gone and odd remains: the clean-up removes leftover files but not a
  // directory it doesn't know.
  EXPECT_EQ(fs::list_dir(root / ".nuvrel/tmp")->size(), 1u);  // only the directory nobody made
  // Clearing is confined to tmp, so the saved state beside it must come through unchanged.
  EXPECT_EQ(*fs::read_file(root / ".nuvrel/state.json"), "{}");
}

TEST(FileSyncer, InitDirCreatesParentsAndReportsFailures) {
  test::TempDir tmp;
  FileSyncer fresh(tmp / "a/b/c", false);
  ASSERT_TRUE(fresh.init_dir());
  EXPECT_EQ(fs::kind_of(tmp / "a/b/c"), fs::Kind::directory);

  // A plain file stands where a parent directory is needed, so creating the root fails. Forcing
  // doesn't help, as it only lifts the check on the root's contents. Just the start of the message
  // is compared, since the rest is the error passed up from make_dirs.
  ASSERT_TRUE(fs::write_file_atomic(tmp / "plain", "x"));
  FileSyncer blocked(tmp / "plain/sub", true);
  auto ok = blocked.init_dir();
  ASSERT_FALSE(ok);
  EXPECT_TRUE(ok.error().message.starts_with("failed to create sync directory " + tmp / "plain/sub" + ": "))
      << ok.error().message;

  // The superuser may read a directory whatever its mode, so this part would fail when run as
  // root.
  if (::geteuid() != 0) {
    // Mode 0300 leaves write and search but takes away read: the directory still exists for
    // make_dirs, but listing it fails, which is the error wanted here.
    ASSERT_EQ(::chmod((tmp / "a/b/c").c_str(), 0300), 0);
    FileSyncer unreadable(tmp / "a/b/c", false);
    auto listed = unreadable.init_dir();
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message.starts_with("cannot read directory " + tmp / "a/b/c" + ": "));
    ::chmod((tmp / "a/b/c").c_str(), 0755);
  }
}

// Two records that differ where the format has special cases. One lies in a collection, has
// characters that get escaped, a negative hash and no collection GUID; the other lies in the root,
// with a tab in its collection GUID and a disk time of 0. The numbers at either end of KnownFile
// are modified and disk_mtime.
WorkspaceTables sample_tables() {
  WorkspaceTables t;
  t.files["r2"] = KnownFile{9, "B <&>.md", "Notes", "", -5, 1700000000123};
  t.files["r1"] = KnownFile{0, "root.md", "", "c\t1", 42, 0};
  t.blobs = {"b1"};
  t.blob_files["files/pic.png"] = BlobFileEntry{"b1", 17};
  return t;
}

TEST(Sidecar, WritesTheStateFileByteForByte) {
  // Only two of the five entries reach the file as given. Those with an empty directory or an
  // empty GUID are dropped, and of the two for c1 the later wins, so its path is New and not Old.
  const std::vector<CollectionMeta> meta = {{"Notes", "c2"}, {"", "c3"}, {"Old", "c1"}, {"New", "c1"}, {"x", ""}};
  // Records come out ordered by GUID, though r2 was put in first. A page in the root keeps the
  // slash, as /root.md, so that a path can always be split into directory and filename. An empty
  // collection GUID is left out, while a disk time of 0 is written. The modified value of 9
  // appears nowhere.
  EXPECT_EQ(sidecar_json("org-1", "ws-1", "2025-01-31T09:15:00Z", sample_tables(), meta),
            "{\n"
            "\t\"version\": 2,\n"
            "\t\"org\": \"org-1\",\n"
            "\t\"workspace\": \"ws-1\",\n"
            "\t\"lastSync\": \"2025-01-31T09:15:00Z\",\n"
            "\t\"records\": {\n"
            "\t\t\"r1\": {\n"
            "\t\t\t\"path\": \"/root.md\",\n"
            "\t\t\t\"contentHash\": 42,\n"
            "\t\t\t\"diskMtime\": 0,\n"
            "\t\t\t\"collectionGuid\": \"c\\t1\"\n"
            "\t\t},\n"
            "\t\t\"r2\": {\n"
            "\t\t\t\"path\": \"Notes/B \\u003c\\u0026\\u003e.md\",\n"
            "\t\t\t\"contentHash\": -5,\n"
            "\t\t\t\"diskMtime\": 1700000000123\n"
            "\t\t}\n"
            "\t},\n"
            "\t\"collections\": {\n"
            "\t\t\"c1\": {\n"
            "\t\t\t\"path\": \"New\"\n"
            "\t\t},\n"
            "\t\t\"c2\": {\n"
            "\t\t\t\"path\": \"Notes\"\n"
            "\t\t}\n"
            "\t},\n"
            "\t\"blobs\": [\n"
            "\t\t\"b1\"\n"
            "\t],\n"
            "\t\"blobFiles\": {\n"
            "\t\t\"files/pic.png\": {\n"
            "\t\t\t\"blobGuid\": \"b1\",\n"
            "\t\t\t\"mtime\": 17\n"
            "\t\t}\n"
            "\t}\n"
            "}");
  // Without data, records and collections are still written as empty objects, while blobs and
  // blobFiles disappear. The loader needs records to be there: a state without it is refused.
  EXPECT_EQ(sidecar_json("", "w", "t", {}, {}),
            "{\n\t\"version\": 2,\n\t\"org\": \"\",\n\t\"workspace\": \"w\",\n\t\"lastSync\": \"t\",\n"
            "\t\"records\": {},\n\t\"collections\": {}\n}");
}

TEST(Sidecar, RoundTripsAndKeepsAnExistingGitignore) {
  test::TempDir root;
  ASSERT_TRUE(write_sidecar(root.path(), "o", "ws-1", sample_tables(), {}));
  EXPECT_EQ(*fs::read_file(root / ".nuvrel/.gitignore"), "*\n");
  auto loaded = load_sidecar(root.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->workspace, "ws-1");
  ASSERT_EQ(loaded->tables.files.size(), 2u);
  const auto& r1 = loaded->tables.files.at("r1");
  EXPECT_EQ(r1.collection_dir, "");
  EXPECT_EQ(r1.filename, "root.md");
  EXPECT_EQ(r1.collection_guid, "c\t1");
  EXPECT_EQ(r1.content_hash, 42);
  const auto& r2 = loaded->tables.files.at("r2");
  // The sample has 9 here, but modified is not part of this file, so it comes back as 0. The disk
  // time is kept and returns in full.
  EXPECT_EQ(r2.modified, 0);
  EXPECT_EQ(r2.disk_mtime, 1700000000123);
  EXPECT_EQ(r2.filename, "B <&>.md");
  EXPECT_EQ(loaded->tables.blobs, BlobSet{"b1"});
  EXPECT_EQ(loaded->tables.blob_files.at("files/pic.png").mtime, 17);

  ASSERT_TRUE(fs::write_file_atomic(root / ".nuvrel/.gitignore", "mine"));
  // The second write has a .gitignore to find, and must leave its text alone where the first one
  // created it.
  ASSERT_TRUE(write_sidecar(root.path(), "o", "ws-1", {}, {}));
  EXPECT_EQ(*fs::read_file(root / ".nuvrel/.gitignore"), "mine");
}

// Separates what spoils the whole state from what costs one record. A path of the wrong type makes
// the file unusable, whereas a path without a slash drops just that record: of a with x.md and b
// with C/y.md, one remains. An empty records object is usable, but a missing or null one is not.
TEST(Sidecar, LoadRefusesUnusableState) {
  struct Case {
    const char* what;
    std::string text;
    bool usable;
    std::size_t files;
  };
  const Case cases[] = {
      {"empty workspace", R"({"workspace":"","records":{}})", false, 0},
      {"no records", R"({"workspace":"w"})", false, 0},
      {"null records", R"({"workspace":"w","records":null})", false, 0},
      {"not JSON", "{", false, 0},
      {"wrong type", R"({"workspace":"w","records":{"r":{"path":7}}})", false, 0},
      {"empty records", R"({"workspace":"w","records":{}})", true, 0},
      {"path without slash dropped", R"({"workspace":"w","records":{"a":{"path":"x.md"},"b":{"path":"C/y.md"}}})",
       true, 1},
      {"version ignored", R"({"version":99,"workspace":"w","records":{}})", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    ASSERT_TRUE(fs::make_dirs(root / ".nuvrel"));
    ASSERT_TRUE(fs::write_file_atomic(root / ".nuvrel/state.json", c.text));
    auto loaded = load_sidecar(root.path());
    ASSERT_EQ(loaded.has_value(), c.usable);
    if (loaded) {
      EXPECT_EQ(loaded->tables.files.size(), c.files);
    }
  }
}

/// The state is read only from a regular file in a real .nuvrel directory:
/// a link may lead out of the root, and a FIFO or a device would hold the
/// start-up before any port is bound. The start-up scan runs instead.
TEST(Sidecar, LoadReadsOnlyARegularFileInARealDirectory) {
  // This state is usable in itself, and a copy lies outside the root. If a link were followed, the
  // load would succeed and the test would notice.
  const std::string state = R"({"workspace":"w","records":{"r":{"path":"A/x.md"}}})";
  struct Case {
    const char* what;
    std::function<void(const test::TempDir&)> make;
  };
  const Case cases[] = {
      {"state file is a link",
       [&](const test::TempDir& t) {
         ASSERT_TRUE(fs::make_dirs(t / "root/.nuvrel"));
         ASSERT_EQ(::symlink((t / "outside/state.json").c_str(), (t / "root/.nuvrel/state.json").c_str()), 0);
       }},
      {"state directory is a link",
       [&](const test::TempDir& t) {
         ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "root/.nuvrel").c_str()), 0);
       }},
      {"state file is a FIFO",
       [&](const test::TempDir& t) {
         ASSERT_TRUE(fs::make_dirs(t / "root/.nuvrel"));
         // Nobody writes to this FIFO, so a loader that opened it in the ordinary blocking way
         // would hang the test rather than fail an expectation.
         ASSERT_EQ(::mkfifo((t / "root/.nuvrel/state.json").c_str(), 0644), 0);
       }},
      {"state file is a directory",
       [&](const test::TempDir& t) { ASSERT_TRUE(fs::make_dirs(t / "root/.nuvrel/state.json")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir t;
    ASSERT_TRUE(fs::make_dirs(t / "outside"));
    ASSERT_TRUE(fs::make_dirs(t / "root"));
    ASSERT_TRUE(fs::write_file_atomic(t / "outside/state.json", state));
    // An ASSERT that fails inside make returns from the lambda only. The loop goes on to the load,
    // but the test is still reported as failed.
    c.make(t);
    EXPECT_FALSE(load_sidecar(t / "root"));
  }
}

// Tries the link at two levels: first .nuvrel itself, which must stop the write with an error,
// then the files within a real .nuvrel, where the write must succeed without touching the targets.
TEST(Sidecar, WritesNothingThroughALink) {
  test::TempDir t;
  ASSERT_TRUE(fs::make_dirs(t / "outside"));
  ASSERT_TRUE(fs::make_dirs(t / "root"));
  ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "root/.nuvrel").c_str()), 0);
  auto ok = write_sidecar(t / "root", "", "ws", sample_tables(), {});
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, "state directory " + t / "root/.nuvrel" + " is a symbolic link, not a directory");
  EXPECT_TRUE(fs::list_dir(t / "outside")->empty());

  // Links to files inside a real .nuvrel are replaced or left alone, never written through.
  ASSERT_EQ(::unlink((t / "root/.nuvrel").c_str()), 0);
  ASSERT_TRUE(fs::make_dirs(t / "root/.nuvrel"));
  // Neither target exists yet. Writing through either link would create s or g in outside, so the
  // empty listing below is enough to show that it didn't happen.
  ASSERT_EQ(::symlink((t / "outside/s").c_str(), (t / "root/.nuvrel/state.json").c_str()), 0);
  ASSERT_EQ(::symlink((t / "outside/g").c_str(), (t / "root/.nuvrel/.gitignore").c_str()), 0);
  ASSERT_TRUE(write_sidecar(t / "root", "", "ws", sample_tables(), {}));
  EXPECT_TRUE(fs::list_dir(t / "outside")->empty());
  // As the link's target was never created, finding a regular file here means the link itself was
  // replaced.
  EXPECT_EQ(fs::kind_of(t / "root/.nuvrel/state.json"), fs::Kind::file);
}

// Of seven pages, three are counted: one.md, two.md and three.md. Left out are the one nested
// deeper, the one without front matter, the one under files and the one lying in the root itself.
TEST(FileSyncer, ScanFindsPagesOneLevelDownWhenThereIsNoState) {
  test::TempDir root;
  const auto page = [](const std::string& guid) { return "---\nguid: " + guid + "\n---\n"; };
  ASSERT_TRUE(fs::make_dirs(root / "A/deeper"));
  ASSERT_TRUE(fs::make_dirs(root / "B"));
  ASSERT_TRUE(fs::make_dirs(root / "files"));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/one.md", page("g1")));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/two.md", page("dup")));
  ASSERT_TRUE(fs::write_file_atomic(root / "B/three.md", page("dup")));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/deeper/x.md", page("deep")));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/plain.md", "no front matter"));
  ASSERT_TRUE(fs::write_file_atomic(root / "files/f.md", page("blob")));
  ASSERT_TRUE(fs::write_file_atomic(root / "top.md", page("top")));

  test::LogCapture log;
  FileSyncer syncer(root.path(), false);
  syncer.scan_existing_files();
  EXPECT_TRUE(log.contains("[mdmirror] Found 3 existing markdown files (no sidecar found)"));
  const auto bucket = syncer.files(k_unknown_workspace);
  // Three pages found but two entries, since two.md and three.md share the GUID dup. The one in B
  // is kept because directory A is read before B.
  ASSERT_EQ(bucket.size(), 2u);
  EXPECT_EQ(bucket.at("dup").collection_dir, "B");
  EXPECT_EQ(bucket.at("dup").filename, "three.md");
  // The bounds tell the units apart: a present-day time is about 1.7 billion in seconds, which
  // lies between them, but about 1.7 trillion in milliseconds, far above the upper one.
  EXPECT_GT(bucket.at("g1").modified, 1'000'000'000);
  EXPECT_LT(bucket.at("g1").modified, 100'000'000'000);  // seconds, not milliseconds
}

// The page on disk has a GUID that the state file doesn't list. Had the scan run as well, g1 would
// show up in the unknown bucket, so that bucket being empty proves the state was used alone.
TEST(FileSyncer, ScanPrefersTheStateFile) {
  test::TempDir root;
  ASSERT_TRUE(fs::make_dirs(root / "A"));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/one.md", "---\nguid: g1\n---\n"));
  ASSERT_TRUE(write_sidecar(root.path(), "", "ws", sample_tables(), {}));
  // The line about the loaded sidecar is printed only when the log is verbose, so the capture has
  // to ask for that before the scan.
  test::LogCapture log(true);
  FileSyncer syncer(root.path(), false);
  syncer.scan_existing_files();
  EXPECT_TRUE(log.contains("[mdmirror] Loaded sidecar for workspace ws (2 files, 1 blobs)"));
  EXPECT_TRUE(syncer.files(k_unknown_workspace).empty());
  EXPECT_EQ(syncer.files("ws").size(), 2u);
  EXPECT_TRUE(syncer.has_blob("ws", "b1"));
}

}  // namespace
}  // namespace nuvrel::mirror
