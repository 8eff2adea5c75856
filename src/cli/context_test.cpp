/*
 * Tests the context's JSON form and the store's caching, file modes and failure handling. The
 * store tests work on real files in a temporary folder and use a second ContextStore to stand for
 * another process, since each store has its own cache.
 */
#include "cli/context.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace nuvrel::cli {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


TEST(ContextJson, WritesAndReadsLeniently) {
  EXPECT_EQ(context_to_json({}), "{}");
  EXPECT_EQ(context_to_json({"W1", ""}), "{\n  \"workspace\": \"W1\"\n}");
  EXPECT_EQ(context_to_json({"W1", "C<1>"}), "{\n  \"workspace\": \"W1\",\n  \"collection\": \"C\\u003c1\\u003e\"\n}");

  struct Case {
    std::string text;
    CliContext expected;
  };
  // The second and third rows show that one member of the wrong type does not cost the other; the
  // last three are not JSON objects and give an empty context.
  const Case cases[] = {
      {R"({"workspace":"W","collection":"C"})", {"W", "C"}},
      {R"({"workspace":7,"collection":"C"})", {"", "C"}},
      {R"({"workspace":"W","collection":["x"],"other":1})", {"W", ""}},
      {R"({"workspace":null})", {}},
      {"not json", {}},
      {"[\"W\"]", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(context_from_json(c.text), c.expected) << c.text;
}

TEST(ContextStore, SavesWithModesAndCachesOnce) {
  test::TempDir tmp;
  // Neither "deep" nor "nuvrel" exists yet, so save has to create more than one level of folders.
  const fs::path file = fs::path(tmp.path()) / "deep" / "nuvrel" / "context.json";
  ContextStore store(file.string());
  // This load also fills the cache with an empty context, which the save below must replace.
  EXPECT_EQ(store.load(), CliContext{});  // no file yet

  ASSERT_TRUE(store.save({"W", "C"}));
  EXPECT_EQ(slurp(file), "{\n  \"workspace\": \"W\",\n  \"collection\": \"C\"\n}");
  // umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The process's umask is taken off the requested mode: with 022 the file stays 0644, with 077 it
  // becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);

  // Another process's change is not seen by this one.
  std::ofstream(file) << R"({"workspace":"OTHER"})";
  EXPECT_EQ(store.load().workspace, "W");
  // A new store has an empty cache and therefore reads the changed file.
  ContextStore fresh(file.string());
  EXPECT_EQ(fresh.load().workspace, "OTHER");

  ASSERT_TRUE(store.save({}));
  // The save replaces the whole file, so nothing of the other process's change remains.
  EXPECT_EQ(slurp(file), "{}");
}

TEST(ContextStore, FailedWriteStillUpdatesTheCache) {
  test::TempDir tmp;
  // A regular file where the folder should be makes the write fail.
  std::ofstream(fs::path(tmp.path()) / "blocker") << "x";
  // The parent of context.json is a regular file here, so the folder cannot be made and the write
  // reports the error.
  ContextStore store((fs::path(tmp.path()) / "blocker" / "context.json").string());
  auto saved = store.save({"W", ""});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("context.json: not a directory"), std::string::npos) << saved.error().message;
  // The cache was updated before the write was tried, so the new workspace is still visible.
  EXPECT_EQ(store.load().workspace, "W");

  // A store can be built on an error instead of a path; loading then gives an empty context and
  // saving returns that error.
  ContextStore no_path(base::fail("no configuration directory"));
  EXPECT_EQ(no_path.load(), CliContext{});
  auto failed = no_path.save({"W", ""});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no configuration directory");
}

}  // namespace
}  // namespace nuvrel::cli
