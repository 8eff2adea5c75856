/*
 * Checks the file functions against a real file system, mostly inside a fresh temporary directory
 * per test. The tests look at what is left on disk as well as at the returned value: old content
 * kept, links not followed, no temporary behind. They set up links, FIFOs, limits and times with
 * POSIX calls, so they need a POSIX system to build and run.
 */
#include "base/files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvrel::base::files {
namespace {

namespace fs = std::filesystem;

TEST(CleanPath, Lexically) {
  // In "/m/a/../../x" the first ".." removes "a" and the second "m", leaving "/x". In "a/../../b"
  // the second ".." finds nothing before it and stays, giving "../b", while in "/../x" it is
  // dropped at the root.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},           {"/", "/"},           {"//a//b/", "/a/b"},   {"a/./b", "a/b"},
      {"/a/../b", "/b"},   {"/../x", "/x"},      {"a/../../b", "../b"}, {"..", ".."},
      {"a/..", "."},       {"/a/b/..", "/a"},    {"./", "."},           {"/m/a/../../x", "/x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_path(in), out) << in;
}

TEST(AbsolutePath, JoinsTheWorkingDirectory) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(absolute_path("x/../y").value(), cwd + "/y");
  EXPECT_EQ(absolute_path("/a//b/").value(), "/a/b");
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporary) {
  test::TempDir tmp;
  const std::string path = tmp / "page.md";
  ASSERT_TRUE(write_file_atomic(path, "first version, long"));
  // Shorter than the first content, so bytes left over from an overwrite in place would show in
  // the next check.
  ASSERT_TRUE(write_file_atomic(path, "second"));
  EXPECT_EQ(read_file(path).value(), "second");
  const auto names = list_files(tmp.path()).value();
  EXPECT_EQ(names, std::vector<std::string>{"page.md"});
}

TEST(WriteFileAtomic, ReplacesALinkInsteadOfFollowingIt) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "outside", "keep"));
  fs::create_symlink(tmp / "outside", tmp / "link.md");
  ASSERT_TRUE(write_file_atomic(tmp / "link.md", "new"));
  EXPECT_EQ(read_file(tmp / "outside").value(), "keep");
  // The name now holds a plain file: rename put the temporary in place of the link.
  EXPECT_EQ(kind_of(tmp / "link.md"), Kind::file);
}

/// A write cut short by the file-size limit keeps the old content and
/// leaves no temporary file behind.
TEST(WriteFileAtomic, FileSizeLimitKeepsTheOldFile) {
  test::TempDir tmp;
  const std::string path = tmp / "big.md";
  ASSERT_TRUE(write_file_atomic(path, "old"));
  // A child process takes the limit, since a lowered hard limit could not be raised again for the
  // tests that follow.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    // Of the 100'000 bytes the first 4096 fit, so the failure comes midway, with a partly filled
    // temporary to clean up.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool failed = !write_file_atomic(path, std::string(100'000, 'x'));
    ::_exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 0 means the write failed as wanted; WIFEXITED also rules out a child ended by a
  // signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write should have failed";
  EXPECT_EQ(read_file(path).value(), "old");
  EXPECT_EQ(list_files(tmp.path()).value(), std::vector<std::string>{"big.md"});
}

TEST(WriteFileAtomic, TemporaryInAGivenDirectory) {
  test::TempDir tmp;
  ASSERT_TRUE(make_dirs(tmp / "temps"));
  ASSERT_TRUE(make_dirs(tmp / "dir"));
  ASSERT_TRUE(write_file_atomic(tmp / "dir/page.md", "content", 0644, tmp / "temps"));
  EXPECT_EQ(read_file(tmp / "dir/page.md").value(), "content");
  // The temporary has left the directory by the rename, not by a copy that would need removing.
  EXPECT_TRUE(list_dir(tmp / "temps")->empty());

  // A temporary directory on another file system: the rename could not be
  // atomic, so the temporary goes beside the file after all.
  if (kind_of("/dev/shm") == Kind::directory) {
    // The absolute prefix takes the place of the system's temporary directory, so this one lies in
    // /dev/shm.
    auto shm = TempDir::create("/dev/shm/nuvrel-test-");
    struct stat a{}, b{};
    // Different device numbers make the rename fail with EXDEV; on one shared file system the case
    // proves nothing and is passed over.
    if (shm && ::stat(shm->path().c_str(), &a) == 0 && ::stat(tmp.path().c_str(), &b) == 0 && a.st_dev != b.st_dev) {
      ASSERT_TRUE(write_file_atomic(tmp / "dir/page.md", "again", 0644, shm->path()));
      EXPECT_EQ(read_file(tmp / "dir/page.md").value(), "again");
      EXPECT_EQ(list_files(tmp / "dir").value(), std::vector<std::string>{"page.md"});
      EXPECT_TRUE(list_dir(shm->path())->empty());
    }
  }
}

TEST(ReadRegularFile, RefusesLinksFifosAndDirectories) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "file", "text"));
  fs::create_symlink(tmp / "file", tmp / "link");
  // No one writes to this FIFO, so an open that waited for a writer would hang the test.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  ASSERT_TRUE(make_dirs(tmp / "dir"));
  EXPECT_EQ(read_regular_file(tmp / "file").value(), "text");
  // Three ways to the same message: the link fails in open with ELOOP, while the FIFO and the
  // directory open and are refused by fstat.
  for (const char* name : {"link", "fifo", "dir"}) {
    const auto read = read_regular_file(tmp / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().message, "open " + (tmp / name) + ": not a regular file");
  }
  EXPECT_EQ(read_regular_file(tmp / "none").error().message, "open " + (tmp / "none") + ": no such file or directory");
}

TEST(RenameNoReplace, RefusesAnExistingTarget) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "a", "a"));
  ASSERT_TRUE(write_file_atomic(tmp / "b", "b"));
  // Both files exist, so the call must fail and leave "b" with its own content.
  const auto refused = rename_no_replace(tmp / "a", tmp / "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "rename " + (tmp / "b") + ": file exists");
  EXPECT_EQ(read_file(tmp / "b").value(), "b");
  ASSERT_TRUE(rename_no_replace(tmp / "a", tmp / "c"));
  EXPECT_FALSE(path_exists(tmp / "a"));
}

TEST(ListDir, ByteOrderWithKindsFromLstat) {
  test::TempDir tmp;
  ASSERT_TRUE(make_dirs(tmp / "b/deep/er"));
  ASSERT_TRUE(write_file_atomic(tmp / "a", ""));
  ASSERT_TRUE(write_file_atomic(tmp / "B", ""));
  fs::create_directory_symlink(tmp / "b", tmp / "c");
  const auto entries = list_dir(tmp.path()).value();
  ASSERT_EQ(entries.size(), 4u);
  // "B" is 0x42 and "a" 0x61, so byte order puts the capital first, where a dictionary order would
  // not.
  EXPECT_EQ(entries[0].name, "B");
  EXPECT_EQ(entries[1].name, "a");
  EXPECT_EQ(entries[2].kind, Kind::directory);
  // The link points at a directory yet is listed as a link.
  EXPECT_EQ(entries[3].kind, Kind::symlink);
  EXPECT_EQ(list_files(tmp.path()).value(), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(dir_is_empty(tmp / "b/deep/er"), true);
  EXPECT_EQ(dir_is_empty(tmp / "b/deep"), false);
  // Tests the Result itself, so it passes on an error, not on a value of false.
  EXPECT_FALSE(dir_is_empty(tmp / "missing"));
  EXPECT_EQ(kind_of(tmp / "missing"), Kind::missing);
  // "a" is a file: creating "a" answers EEXIST and is passed over, then creating "a/x" fails.
  EXPECT_FALSE(make_dirs(tmp / "a/x"));
}

TEST(MtimeMs, MillisecondsAndTheStampInNanoseconds) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "f", "abc"));
  // The first entry is the access time, left alone by UTIME_OMIT; the second sets the modification
  // time. Of its 123'456'789 ns, mtime_ms keeps 123 ms and the stamp keeps the whole.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "f").c_str(), times, 0), 0);
  EXPECT_EQ(mtime_ms(tmp / "f"), 1'700'000'000'123);
  EXPECT_EQ(mtime_ms(tmp / "none"), std::nullopt);
  EXPECT_EQ(stamp_of(tmp / "f"), (Stamp{3, 1'700'000'000'123'456'789}));
  // The target "f" is resolved from the link's own directory, so the link is a working one and is
  // still refused a stamp.
  ASSERT_EQ(::symlink("f", (tmp / "link").c_str()), 0);
  ASSERT_TRUE(make_dirs(tmp / "d"));
  for (const char* other : {"none", "link", "d"}) EXPECT_EQ(stamp_of(tmp / other), std::nullopt) << other;
}

}  // namespace
}  // namespace nuvrel::base::files
