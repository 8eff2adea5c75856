/*
 * Checks the password filter, the history file's mode, limit and reload, and the backward search.
 * The file test works in a temporary folder; the search test passes an empty path and so writes no
 * file.
 */
#include "shell/history.h"

#include "base/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvrel::shell {
namespace {

TEST(HistoryTest, PasswordsAreNotKept) {
  EXPECT_TRUE(may_keep("export decrypt --in a.zip --out dir"));
  EXPECT_FALSE(may_keep("export decrypt --in a.zip --password hunter2"));
  EXPECT_FALSE(may_keep("export encrypt --password=hunter2"));
  EXPECT_FALSE(may_keep("export encrypt \"--password\" x"));
  EXPECT_TRUE(may_keep("search \"--password is a flag\"")) << "a quoted query is one word";
}

TEST(HistoryTest, FileIsPrivateCappedAndReadBack) {
  test::TempDir dir;
  const std::string path = dir.path() + "/sub/history";
  {
    History history(path, 3);
    history.load();
    // With a limit of 3, the second "two" and the password line are refused, and "four" then
    // pushes out "one".
    for (const char* line : {"one", "two", "two", "export --password x", "three", "four"}) history.add(line);
    EXPECT_EQ(history.lines(), (std::vector<std::string>{"two", "three", "four"}));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(base::files::read_file(path).value_or(""), "two\nthree\nfour\n");

  // A smaller limit on the same three lines drops the oldest, "two", on loading.
  History again(path, 2);
  again.load();
  EXPECT_EQ(again.lines(), (std::vector<std::string>{"three", "four"}));
}

TEST(HistoryTest, SearchIgnoresCase) {
  History history("", 100);
  for (const char* line : {"workspace list", "page show X", "Workspace use Team", "search Ärger"}) history.add(line);
  const auto n = history.lines().size();
  EXPECT_EQ(history.search_back("WORKSPACE", n), 2u);
  EXPECT_EQ(history.search_back("WORKSPACE", 2), 0u);
  EXPECT_EQ(history.search_back("workspace", 0), History::npos);
  // Case folding has to reach beyond ASCII for this match.
  EXPECT_EQ(history.search_back("ärger", n), 3u);
  EXPECT_EQ(history.search_back("nothing", n), History::npos);
  EXPECT_EQ(history.search_back("", n), History::npos);
}

}  // namespace
}  // namespace nuvrel::shell
