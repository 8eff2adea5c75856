/*
 * Table-driven tests of the string checks, with no disk access. Each row pairs an input with its
 * expected answer, and the EXPECT macros let the loop go on after a mismatch, so one run reports
 * every wrong row together with its input.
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
  // COM10, COM0 and LPT0 sit just outside the reserved numbers and CoM9 on their edge, in mixed
  // case. "a..b" is refused although it would name an ordinary file, because any two adjacent dots
  // are.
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

TEST(PathSafety, Containment) {
  struct Case {
    std::string dir;
    std::string path;
    bool within;
  };
  // Cleaning comes before comparing: "/m/a/../../b" becomes "/b" and is outside, "/m/a/../b"
  // becomes "/m/b" and is inside. "/m2/x" guards against a plain prefix match, and the "/" rows
  // cover the one directory that already ends in a slash.
  const Case cases[] = {
      {"/m", "/m/a/b.md", true},
      {"/m", "/m/x", true},
      {"/m/", "/m/x", true},
      {"/m", "/m/x/", true},
      {"/m", "/m", false},
      {"/m", "/m/", false},
      {"/m", "/m/.", false},
      {"/m", "/m2/x", false},
      {"/m", "/m/../x", false},
      {"/m", "/m/a/../../b", false},
      {"/m", "/m/a/../b", true},
      {"/m", "/x/m/a", false},
      {"/m", "m/a", false},
      {"/m", "/m//a", true},
      {"/m/./n", "/m/n/a", true},
      {"/", "/a", true},
      {"/", "/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_path_within_dir(c.dir, c.path), c.within) << c.dir << " " << c.path;
}

TEST(PathSafety, Extensions) {
  struct Case {
    std::string name;
    std::string ext;
    bool mirrored;
  };
  // A dot in a directory name does not count, so "dir.d/file" has no extension. ".md" is all
  // extension and counts as mirrored here, though is_valid_filename refuses it for its leading
  // dot.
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
