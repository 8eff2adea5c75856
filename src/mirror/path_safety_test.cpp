/*
 * Checks the path rules by tables: each test walks an array of cases and compares what the
 * functions return with the expected columns. EXPECT instead of ASSERT lets the other rows run on
 * after a mismatch, and the streamed name or path pair tells which row failed. The inputs are
 * plain strings that need no files on disk, so the Windows style is exercised on POSIX systems
 * too.
 */
#include "mirror/path_safety.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvrel::mirror {
namespace {

TEST(PathSafety, FilenameRules) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The device rows come in near pairs that pin the edges of the rule. "NUL .md" is cut at its
  // first dot to "NUL ", loses the space and is reserved, while "CON x.md" keeps the stem "CON x"
  // and passes. "COM10.md" passes because its number "10" has two characters, "COM0" because 0
  // lies below the range 1 to 9, and a doubled superscript because only a single one counts. In
  // the escaped names a character that is no hex digit, or the end of the literal, has to follow
  // the last \x escape, which would otherwise take in more digits.
  const Case cases[] = {
      {"Note.md", true},
      {"my notes", true},
      {"über.md", true},
      {"COM10.md", true},
      {"COM0", true},
      {"LPT0.txt", true},
      {"report.final.md", true},
      {std::string("bad\xff\xfe.md"), true},  // invalid UTF-8 reads as U+FFFD
      {"", false},
      {"con.md", false},
      {"Aux", false},
      {"lpt3.txt", false},
      {"nul.tar.gz", false},
      {"CoM9", false},
      {"NUL .md", false},
      {"com3  .txt", false},
      {"CON x.md", true},
      {"COM\xc2\xb9.md", false},
      {"lpt\xc2\xb3", false},
      {"COM\xc2\xb4.md", true},
      {"COM\xc2\xb9\xc2\xb9", true},
      {"conin$", false},
      {"CONOUT$.txt", false},
      {"CONIN", true},
      {"CLOCK$", true},
      {".hidden", false},
      {"a..b", false},
      {"..", false},
      {"../x.md", false},
      {"ends.", false},
      {"ends ", false},
      {"a/b.md", false},
      {"a\\b.md", false},
      {"what?.md", false},
      {"c:.md", false},
      {"tab\there.md", false},
      {"bell\x07.md", false},
      {"new\nline.md", false},
      {"q\"uote", false},
      {"star*", false},
      {"<lt", false},
      {"gt>", false},
      {"pi|pe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_filename(c.name), c.valid) << c.name;
}

TEST(PathSafety, ContainmentOnEverySystem) {
  // Each case in both styles on every system, and in this system's own.
  struct Case {
    std::string dir;
    std::string path;
    bool posix;
    bool windows;
  };
  // Rows whose two columns differ show what the style changes. For "/m/a\\..\\..\\x" POSIX sees
  // one odd name below "/m", but Windows cleans the path to "\\x", which is outside. With
  // "C:\\mirror" as the directory POSIX expects "C:\\mirror/" as the prefix, so backslash paths
  // below it fail there. The colon of the directory itself does no harm on Windows, since only the
  // part after the prefix is tested. ".." can't climb above a share, so
  // "\\\\server\\share\\..\\other\\x" stays inside.
  const Case cases[] = {
      {"/m", "/m/a/b.md", true, true},
      {"/m", "/m/x", true, true},
      {"/m/", "/m/x", true, true},
      {"/m", "/m/x/", true, true},
      {"/m", "/m", false, false},
      {"/m", "/m/", false, false},
      {"/m", "/m/.", false, false},
      {"/m", "/m2/x", false, false},
      {"/m", "/m/../x", false, false},
      {"/m", "/m/a/../../b", false, false},
      {"/m", "/m/a/../b", true, true},
      {"/m", "/x/m/a", false, false},
      {"/m", "m/a", false, false},
      {"/m", "/m//a", true, true},
      {"/m/./n", "/m/n/a", true, true},
      {"/", "/a", true, true},
      {"/", "/", false, false},
      // A backslash is a letter of a name on POSIX systems, a separator on Windows.
      {"/m", "/m/..\\x", true, false},
      {"/m", "/m/a\\..\\..\\x", true, false},
      {"/m", "/m/a\\..\\b", true, true},
      {"C:\\mirror", "C:\\mirror\\a\\b.md", false, true},
      {"C:\\mirror", "C:\\mirror", false, false},
      {"C:\\mirror", "C:\\mirror2\\x", false, false},
      {"C:\\mirror", "C:\\mirror\\..\\x", false, false},
      {"C:\\mirror", "C:/mirror/a", false, true},
      {"C:\\mirror", "c:\\mirror\\a", false, false},
      {"C:\\mirror", "C:\\mirror\\x/..\\..\\y", false, false},
      {"C:\\", "C:\\x", false, true},
      {"C:\\", "C:\\", false, false},
      // Drives, streams and names Windows would trim.
      {"/m", "/m/C:x", true, false},
      {"/m", "/m/C:\\x", true, false},
      {"/m", "/m/name.md:stream", true, false},
      {"/m", "/m/dir:s/x.md", true, false},
      {"/m", "/m/a./b.md", true, false},
      {"/m", "/m/a /b.md", true, false},
      {"/m", "/m/.../b.md", true, false},
      {"/m", "/m/b.md.", true, false},
      {"/m", "/m/a.b/c.md", true, true},
      {"C:\\m", "D:\\m\\x", false, false},
      // Shares and device paths.
      {"C:\\m", "\\\\server\\share\\m\\x", false, false},
      {"/m", "/m/\\\\server\\share\\x", true, true},
      {"\\\\server\\share", "\\\\server\\share\\x", false, true},
      {"\\\\server\\share", "\\\\server\\share\\..\\other\\x", false, true},
      {"\\\\server\\share", "\\\\server\\other\\x", false, false},
      {"\\\\server\\share\\m", "\\\\server\\share\\m\\x", false, true},
      {"\\\\?\\C:\\m", "\\\\?\\C:\\m\\x", false, true},
      {"\\\\?\\C:\\m", "\\\\?\\C:\\m\\..\\..\\x", false, false},
      {"C:\\m", "\\\\?\\C:\\m\\x", false, false},
  };
  // Picks the column that the overload without a style must agree with on the system running the
  // test.
  const bool windows = base::files::k_native_style == base::files::PathStyle::windows;
  for (const auto& c : cases) {
    const auto tag = c.dir + " " + c.path;
    EXPECT_EQ(is_path_within_dir(c.dir, c.path, base::files::PathStyle::posix), c.posix) << tag;
    EXPECT_EQ(is_path_within_dir(c.dir, c.path, base::files::PathStyle::windows), c.windows) << tag;
    EXPECT_EQ(is_path_within_dir(c.dir, c.path), windows ? c.windows : c.posix) << tag;
  }
}

TEST(PathSafety, Extensions) {
  struct Case {
    std::string name;
    std::string ext;
    bool mirrored;
  };
  // The dot must belong to the last element: in "dir.d/file" a slash follows it, so there is no
  // extension. ".md" alone is all extension, as its last dot is at index 0.
  const Case cases[] = {
      {"archive.tar.gz", ".gz", false}, {"README", "", false},        {"notes.MD", ".MD", false},
      {"a.md", ".md", true},            {"p.js", ".js", true},        {"s.css", ".css", true},
      {"c.json", ".json", true},        {"dir.d/file", "", false},    {"dir.d\\file", "", false},
      {"x.md.txt", ".txt", false},      {"coll/a.md", ".md", true},   {".md", ".md", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_extension(c.name), c.ext) << c.name;
    EXPECT_EQ(has_mirrored_extension(c.name), c.mirrored) << c.name;
  }
}

}  // namespace
}  // namespace nuvrel::mirror
