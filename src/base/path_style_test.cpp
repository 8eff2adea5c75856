#include <gtest/gtest.h>

#include <string>

#include "base/files.h"

namespace nuvrel::base::files {
namespace {

struct StyleCase {
  std::string in;
  std::string posix;
  std::string windows;
};

std::string native(const StyleCase& c) { return k_native_style == PathStyle::windows ? c.windows : c.posix; }

TEST(PathStyle, CleanPathInEachStyle) {
  const StyleCase cases[] = {
      {"", ".", "."},
      {"/", "/", "\\"},
      {"//a//b/", "/a/b", "\\a\\b"},
      {"a/./b", "a/b", "a\\b"},
      {"a/../../b", "../b", "..\\b"},
      {"/../x", "/x", "\\x"},
      {"a\\b", "a\\b", "a\\b"},
      {"a\\..\\b", "a\\..\\b", "b"},
      {"C:\\m\\..\\x", "C:\\m\\..\\x", "C:\\x"},
      {"C:/m/./a//b/", "C:/m/a/b", "C:\\m\\a\\b"},
      {"C:\\..\\..", "C:\\..\\..", "C:\\"},
      {"C:", "C:", "C:."},
      {"C:a\\..\\..", "C:a\\..\\..", "C:.."},
      {"\\\\server\\share\\a\\..\\..", "\\\\server\\share\\a\\..\\..", "\\\\server\\share\\"},
      {"//server/share/x", "/server/share/x", "\\\\server\\share\\x"},
      {"\\\\server\\share", "\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\\\x", "\\\\\\x", "\\x"},
      {"\\\\server", "\\\\server", "\\server"},
      {"\\\\?", "\\\\?", "\\\\?\\"},
      {"\\\\?\\C:\\m\\..\\x", "\\\\?\\C:\\m\\..\\x", "\\\\?\\C:\\x"},
      {"\\\\?\\UNC\\srv\\sh\\..\\x", "\\\\?\\UNC\\srv\\sh\\..\\x", "\\\\?\\UNC\\srv\\sh\\x"},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_path(c.in, PathStyle::posix), c.posix) << c.in;
    EXPECT_EQ(clean_path(c.in, PathStyle::windows), c.windows) << c.in;
    EXPECT_EQ(clean_path(c.in), native(c)) << c.in;
  }
}

TEST(PathStyle, ParentOfInEachStyle) {
  const StyleCase cases[] = {
      {"a", ".", "."},
      {"/a", "/", "/"},
      {"/a/b", "/a", "/a"},
      {"a/b/c", "a/b", "a/b"},
      {"C:\\Users\\me\\nuvrel\\history", ".", "C:\\Users\\me\\nuvrel"},
      {"C:\\Users\\me\\AppData\\Roaming/nuvrel", "C:\\Users\\me\\AppData\\Roaming",
       "C:\\Users\\me\\AppData\\Roaming"},
      {"C:\\a", ".", "C:\\"},
      {"C:a", ".", "C:"},
      {"\\\\server\\share\\a", ".", "\\\\server\\share\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_of(c.in, PathStyle::posix), c.posix) << c.in;
    EXPECT_EQ(parent_of(c.in, PathStyle::windows), c.windows) << c.in;
  }
}

TEST(PathStyle, JoinSpellsStoredPathsTheSystemsWay) {
  const StyleCase cases[] = {
      {"Notes/One.md", "/m/Notes/One.md", "/m\\Notes\\One.md"},
      {".nuvrel/state.json", "/m/.nuvrel/state.json", "/m\\.nuvrel\\state.json"},
      {"über ✓/a.md", "/m/über ✓/a.md", "/m\\über ✓\\a.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(join("/m", c.in), native(c)) << c.in;
  EXPECT_EQ(join("/", "a"), "/a");
  EXPECT_EQ(separator(), k_native_style == PathStyle::windows ? '\\' : '/');
}

}  // namespace
}  // namespace nuvrel::base::files
