/*
 * Pins down the exact front matter rule and the search order of the GUID lookups. The first test
 * works on strings alone; the others build small trees in temporary directories and search them.
 * Since the first match wins, several pages share a GUID on purpose.
 */
#include "mirror/guid_lookup.h"

#include "base/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace nuvrel::mirror {
namespace {

namespace fs = base::files;

TEST(GuidLookup, FrontmatterRule) {
  struct Case {
    const char* what;
    std::string content;
    std::string guid;
  };
  // The cases cover three limits: what opens a block (exactly "---\n" at byte 0), what closes it
  // (a line that merely begins with three dashes, so four also do), and which line counts
  // (lower-case key, one space, a value). The empty block yields nothing because its second dash
  // line follows the opening newline, which the search for the end skips.
  const Case cases[] = {
      {"plain", "---\nguid: abc\ntitle: x\n---\nbody", "abc"},
      {"later line", "---\ntitle: x\nguid: g-2\n---\n", "g-2"},
      {"verbatim value", "---\nguid: \"q\" \n---\n", "\"q\" "},
      {"CRLF keeps the carriage return", "---\nguid: abc\r\n---\n", "abc\r"},
      {"CRLF opening line", "---\r\nguid: abc\r\n---\r\n", ""},
      {"bare key", "---\nguid: \nguid: second\n---\n", "second"},
      {"no space after colon", "---\nguid:abc\n---\n", ""},
      {"upper-case key", "---\nGUID: abc\n---\n", ""},
      {"empty block", "---\n---\nguid: abc\n", ""},
      {"never closed", "---\nguid: abc\n", ""},
      {"closed by four dashes", "---\nguid: abc\n----\n", "abc"},
      {"closed by dashes and text", "---\nguid: abc\n--- more\n", "abc"},
      {"no front matter", "guid: abc\n", ""},
      {"leading blank line", "\n---\nguid: abc\n---\n", ""},
      {"last line of the block", "---\ntitle: t\nguid: z\n---", "z"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_guid_from_frontmatter(c.content), c.guid) << c.what;
}

TEST(GuidLookup, FindsFirstByDirectoryThenName) {
  test::TempDir root;
  const auto page = [](const std::string& guid) { return "---\nguid: " + guid + "\n---\n"; };
  ASSERT_TRUE(fs::make_dirs(root / "B/sub"));
  ASSERT_TRUE(fs::make_dirs(root / "A"));
  ASSERT_TRUE(fs::make_dirs(root / "files"));
  ASSERT_TRUE(fs::make_dirs(root / "trashed"));
  ASSERT_TRUE(fs::make_dirs(root / ".hidden"));
  ASSERT_TRUE(fs::write_file_atomic(root / "root.md", page("in-root")));
  // Three pages carry dup, created out of order. Directory order decides first, so A beats B, and
  // then the name, so b.md beats z.md.
  ASSERT_TRUE(fs::write_file_atomic(root / "B/a.md", page("dup")));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/z.md", page("dup")));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/b.md", page("dup")));
  ASSERT_TRUE(fs::write_file_atomic(root / "A/c.MD", page("upper")));
  ASSERT_TRUE(fs::write_file_atomic(root / "B/sub/deep.md", page("deep")));
  ASSERT_TRUE(fs::write_file_atomic(root / "files/f.md", page("in-files")));
  ASSERT_TRUE(fs::write_file_atomic(root / "trashed/t.md", page("in-trash")));
  ASSERT_TRUE(fs::write_file_atomic(root / ".hidden/h.md", page("hidden")));

  EXPECT_EQ(find_file_by_guid_in_collections(root.path(), "dup"), "A/b.md");
  EXPECT_EQ(find_file_by_guid_in_collections(root.path(), "hidden"), ".hidden/h.md");
  EXPECT_EQ(find_file_by_guid_in_dir(root / "B", "dup"), "a.md");
  // Each name misses for its own reason: in the root itself, extension .MD instead of .md, two
  // levels down, in "files", in "trashed", not there, and GUID case that differs.
  for (const char* missing : {"in-root", "upper", "deep", "in-files", "in-trash", "nope", "DUP"}) {
    EXPECT_EQ(find_file_by_guid_in_collections(root.path(), missing), "") << missing;
  }
  // A directory that does not exist gives the same empty answer as one without a match.
  EXPECT_EQ(find_file_by_guid_in_dir(root / "absent", "dup"), "");
}

TEST(GuidLookup, NeverReadsThroughSymbolicLinks) {
  test::TempDir root;
  test::TempDir outside;
  ASSERT_TRUE(fs::write_file_atomic(outside / "x.md", "---\nguid: out\n---\n"));
  ASSERT_TRUE(fs::make_dirs(root / "C"));
  // One link is to a directory and one to a file, both leading to the same page, so following
  // either would find "out" and fail the test.
  ASSERT_EQ(::symlink(outside.path().c_str(), (root / "Linked").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "x.md").c_str(), (root / "C/l.md").c_str()), 0);
  EXPECT_EQ(find_file_by_guid_in_collections(root.path(), "out"), "");
}

}  // namespace
}  // namespace nuvrel::mirror
