/*
 * Tests the name rule, extraction and building of export ZIPs on real files in scratch
 * directories. Archives to extract come from a helper, so they can hold names and duplicates that
 * the builder would not produce. Built archives are read back with libzip itself to check order,
 * compression and times. The time zone test changes the TZ of the whole process and restores it at
 * its end.
 */
#include "archive/export_zip.h"

#include "base/files.h"
#include "support/scoped_profile.h"
#include "support/zip_files.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace nuvrel::archive {

namespace files = base::files;
namespace {

using testing::ScratchDir;

TEST(ExportFilename, Rule) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The lengths sit on both sides of the limits: 3 and 4 bytes, 254 and 255. "readme.txt" and
  // "abc.JSON" show that case matters, and ".json" is long enough but has nothing before its dot.
  const Case cases[] = {
      {"README.txt", true},       {"meta.json", true},      {"0123456789abcdef", true},
      {"abcd", true},             {"a.json", true},         {"abc", false},
      {"abc.txt", false},         {"readme.txt", false},    {"a.b.json", false},
      {"files/abc", false},       {"..", false},            {"../etc", false},
      {"ab_c", false},            {"ab-c", false},          {"ab c", false},
      {".json", false},           {"abc.", false},          {"abc.JSON", false},
      {std::string(254, 'a'), true}, {std::string(255, 'a'), false}, {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_export_filename(c.name), c.ok) << c.name;
}

TEST(ExtractExportZip, WritesPrivateFilesInArchiveOrder) {
  ScratchDir scratch;
  const std::string zip = scratch.file("in.zip");
  // The order is not alphabetical, so the printed lines prove that archive order is followed.
  // 100000 bytes exceed the 65536-byte copy buffer, so blob1 takes more than one read.
  testing::write_zip(zip, {{"meta.json", "{}"}, {"README.txt", "hi"}, {"blob1", std::string(100000, 'x')}});
  const std::string dir = scratch.file("out");
  std::filesystem::create_directory(dir);
  testing::CapturedOutput out;
  ASSERT_TRUE(extract_export_zip(dir, zip, out.file()));
  EXPECT_EQ(out.text(), " - extracting meta.json\n - extracting README.txt\n - extracting blob1\n");
  EXPECT_EQ(files::read_file(dir + "/blob1").value(), std::string(100000, 'x'));
  struct stat st;
  ASSERT_EQ(::stat((dir + "/meta.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ExtractExportZip, Errors) {
  struct Case {
    testing::ZipEntries entries;
    std::string message;
    std::string printed;
  };
  // The printed text fixes the order of steps. A bad name is refused before its line is printed,
  // while the duplicate is announced and then fails when its file is created.
  const Case cases[] = {
      {{{"meta.json", "{}"}, {"files/abc", "x"}}, "invalid filename in zip: files/abc", " - extracting meta.json\n"},
      {{{"abc", "x"}}, "invalid filename in zip: abc", ""},
      {{{"abcd", "1"}, {"abcd", "2"}}, "open {dir}/abcd: file exists", " - extracting abcd\n - extracting abcd\n"},
  };
  for (const auto& c : cases) {
    // A new directory per case, because a file left by an earlier case would make the exclusive
    // creation fail.
    ScratchDir scratch;
    const std::string zip = scratch.file("in.zip");
    testing::write_zip(zip, c.entries);
    const std::string dir = scratch.file("out");
    std::filesystem::create_directory(dir);
    testing::CapturedOutput out;
    auto ok = extract_export_zip(dir, zip, out.file());
    ASSERT_FALSE(ok) << c.message;
    std::string expected = c.message;
    // The scratch path is known only at run time, so the five characters of {dir} are replaced
    // here.
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir);
    EXPECT_EQ(ok.error().message, expected);
    EXPECT_EQ(out.text(), c.printed);
  }
  ScratchDir scratch;
  testing::CapturedOutput out;
  EXPECT_TRUE(extract_export_zip(scratch.path(), scratch.file("missing.zip"), out.file())
                  .error()
                  .message.starts_with("open " + scratch.file("missing.zip") + ": "));
  testing::write_zip(scratch.file("junk.zip"), {});
  // Replaces the helper's file with plain text, so the path exists but its content is not a ZIP.
  std::FILE* f = std::fopen(scratch.file("junk.zip").c_str(), "wb");
  std::fputs("this is no zip", f);
  std::fclose(f);
  // The lower-case "not" comes from the adjustment of libzip's messages to the style of the
  // others.
  EXPECT_EQ(extract_export_zip(scratch.path(), scratch.file("junk.zip"), out.file()).error().message,
            "open " + scratch.file("junk.zip") + ": not a zip archive");
}

/// Builds a ZIP from files with fixed modification times, under a time zone.
void zip_under_time_zone(const char* tz, const std::string& base) {
  ::setenv("TZ", tz, 1);
  ::tzset();
  // Both runs rebuild the same directory, so the time zone is the only intended difference between
  // the archives.
  const std::string dir = base + "/files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const char* name : {"zeta", "alpha", "Beta", "meta.json"}) {
    // Created in unsorted order, and filled with 5000 equal bytes so that Deflate is sure to
    // shrink them.
    ASSERT_TRUE(files::write_private_file(dir + "/" + name, std::string(5000, name[0])).has_value());
    const struct utimbuf times{1700000001, 1700000001};  // 2023-11-14T22:13:21Z
    ::utime((dir + "/" + name).c_str(), &times);
  }
  // Named after the zone's first letter: "UTC" gives U.zip and "KIR-14" gives K.zip.
  EXPECT_TRUE(zip_export_files(dir, base + "/" + tz[0] + ".zip"));
}

TEST(ZipExportFiles, SortedDeflatedAndIndependentOfTheTimeZone) {
  ScratchDir scratch;
  const char* saved_tz = std::getenv("TZ");
  // Copied because a later setenv may invalidate the pointer from getenv. Afterwards `saved_tz`
  // serves only to tell whether TZ was set.
  const std::string saved = saved_tz ? saved_tz : "";
  zip_under_time_zone("UTC", scratch.path());  // and 14 hours east, a POSIX zone needing no tzdata:
  zip_under_time_zone("KIR-14", scratch.path());
  const std::string utc_zip = scratch.file("U.zip"), far_zip = scratch.file("K.zip");
  // Equal bytes are a stronger check than equal times: no part of the file may depend on the zone.
  EXPECT_EQ(files::read_file(utc_zip).value(), files::read_file(far_zip).value());

  // Read back under UTC: libzip turns the DOS fields into local time.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  int code = 0;
  zip_t* archive = zip_open(utc_zip.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(archive, nullptr);
  std::vector<std::string> names;
  for (zip_uint64_t i = 0; i < 4; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    names.push_back(st.name);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    EXPECT_LT(st.comp_size, st.size);
    EXPECT_EQ(st.mtime, 1700000000);  // DOS time has two-second steps
    zip_uint16_t length = 0;
    const zip_uint8_t* ut = zip_file_extra_field_get_by_id(archive, i, 0x5455, 0, &length, ZIP_FL_CENTRAL);
    ASSERT_NE(ut, nullptr);
    ASSERT_EQ(length, 5);
    EXPECT_EQ(ut[0], 1);
    // Joins the four bytes from the lowest up. Unlike the DOS time, this field keeps the odd
    // second.
    EXPECT_EQ(ut[1] | (ut[2] << 8) | (ut[3] << 16) | (std::uint32_t(ut[4]) << 24), 1700000001u);
  }
  zip_discard(archive);
  // Byte order puts capitals before small letters, so "Beta" precedes "alpha".
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "alpha", "meta.json", "zeta"}));
  // An empty TZ is not the same as none, so a variable that was unset is removed again.
  if (saved_tz) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(ZipExportFiles, RefusesAnExistingOutputAndLeavesNothingOnFailure) {
  ScratchDir scratch;
  ASSERT_TRUE(files::write_private_file(scratch.file("taken.zip"), "mine"));
  // The existing output is refused before the directory is looked at, and the next check shows its
  // content untouched.
  EXPECT_TRUE(zip_export_files(scratch.tmp(), scratch.file("taken.zip"))
                  .error()
                  .message.starts_with("failed to create zip file: "));
  EXPECT_EQ(files::read_file(scratch.file("taken.zip")).value(), "mine");
  // The listing fails after the temporary file has been made, so this takes the path that cleans
  // up and never renames.
  auto missing_dir = zip_export_files(scratch.file("nowhere"), scratch.file("new.zip"));
  ASSERT_FALSE(missing_dir);
  EXPECT_TRUE(missing_dir.error().message.starts_with("failed to walk directory " + scratch.file("nowhere")));
  EXPECT_FALSE(files::path_exists(scratch.file("new.zip")));
}

}  // namespace
}  // namespace nuvrel::archive
