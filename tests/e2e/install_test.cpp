// What `cmake --install` puts where, the Debian package CPack makes of it,
// and the user unit as systemd reads it.

#include "support/find_tool.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nuvrel::test {
namespace {

namespace fs = std::filesystem;

// Every file an installation holds, relative to the prefix's root.
const std::vector<std::string> k_installed_files = {
    "bin/nuvrelcli",
    "lib/systemd/user/nuvrelcli.service",
    "share/bash-completion/completions/nuvrelcli",
    "share/doc/nuvrelcli/README.md",
    "share/doc/nuvrelcli/changelog.gz",
    "share/doc/nuvrelcli/copyright",
    "share/fish/vendor_completions.d/nuvrelcli.fish",
    "share/man/man1/nuvrelcli.1.gz",
    "share/zsh/vendor-completions/_nuvrelcli",
};

// Gives paths relative to `dir`, so the result does not depend on where the temporary directory
// lies. Directories are left out.
std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) out.push_back(fs::relative(entry.path(), dir).string());
  // A directory walk comes in no set order. The expected list is written in byte order, capitals
  // first (README.md before changelog.gz), and sorting here makes the two comparable.
  std::ranges::sort(out);
  return out;
}

// A file that cannot be opened reads as empty text, so a search in it finds nothing and the
// caller's expectation fails.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Installs this build under `root` with the given prefix, as a packager does.
RunResult install(const std::string& root, const std::string& prefix) {
  // DESTDIR is put in front of the prefix when files are copied, but not in what the files say.
  // Root /tmp/x and prefix /usr fill /tmp/x/usr, while the unit still names /usr. No rights on the
  // real prefix are needed.
  return run_program(NUVREL_CMAKE, {"--install", NUVREL_BUILD_DIR, "--prefix", prefix},
                     {.env = {{"DESTDIR", root}}, .timeout = std::chrono::minutes(2)});
}

// Tools differ in which stream they report on, so failure messages show both.
std::string output_of(const RunResult& r) { return r.out + r.err; }

TEST(InstallTest, PutsEveryFileWhereDebianExpectsIt) {
  TempDir root;
  const auto r = install(root.path(), "/usr");
  ASSERT_EQ(r.exit_code, 0) << output_of(r);
  std::vector<std::string> expected;
  for (const auto& file : k_installed_files) expected.push_back("usr/" + file);
  // Equality works both ways: a file that is missing fails, and so does one that was added to the
  // install rules but not to the list.
  EXPECT_EQ(files_below(root.path()), expected);

  for (const auto& file : expected) {
    struct stat st {};
    ASSERT_EQ(::stat((root / file).c_str(), &st), 0) << file;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100755 becomes 0755. The program alone may be executable, and a stray special bit fails as
    // well.
    EXPECT_EQ(st.st_mode & 07777, file == "usr/bin/nuvrelcli" ? 0755u : 0644u) << file;
  }
  // Runs the copy under the temporary root, which shows that it starts from a place other than its
  // prefix.
  const auto version = run_program(root / "usr/bin/nuvrelcli", {"version"});
  EXPECT_EQ(version.exit_code, 0);
  // The prefix stops at the hyphen, so whatever suffix the build carries is accepted.
  EXPECT_TRUE(version.out.starts_with("Nuvrel CLI v0.4.0-")) << version.out;
}

TEST(InstallTest, UnitStartsTheHeadlessHubFromTheInstalledProgram) {
  // Three prefixes, so that a path fixed in the unit's template would pass for one of them at
  // most.
  for (const std::string prefix : {"/usr", "/usr/local", "/opt/nuvrel"}) {
    TempDir root;
    const auto r = install(root.path(), prefix);
    ASSERT_EQ(r.exit_code, 0) << output_of(r);
    // The leading slash is dropped before the prefix is joined to the root: "/usr/local" becomes
    // "usr/local/lib/systemd/...".
    const std::string unit = read_text(root / (prefix.substr(1) + "/lib/systemd/user/nuvrelcli.service"));
    // The line feeds on both sides pin the whole line, so an added argument or a path that
    // includes the temporary root fails.
    EXPECT_NE(unit.find("\nExecStart=" + prefix + "/bin/nuvrelcli --no-repl\n"), std::string::npos) << unit;
  }
}

TEST(InstallTest, UnitPassesSystemdVerification) {
  // Looked up first, so a machine without the tool skips before it spends time on an installation.
  const auto analyze = find_tool("systemd-analyze");
  if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup installs systemd)";
  // Installed without DESTDIR, the unit names a program that exists, and its
  // Documentation= key names a manual page that man finds there.
  TempDir root;
  // Here the prefix itself lies in the temporary directory.
  const std::string prefix = root / "usr";
  const auto r = run_program(NUVREL_CMAKE, {"--install", NUVREL_BUILD_DIR, "--prefix", prefix},
                             {.timeout = std::chrono::minutes(2)});
  ASSERT_EQ(r.exit_code, 0) << output_of(r);
  TempDir runtime;  // a user manager needs a runtime directory
  const auto verify = run_program(*analyze, {"verify", "--user", prefix + "/lib/systemd/user/nuvrelcli.service"},
                                  {.env = {{"XDG_RUNTIME_DIR", runtime.path()}, {"MANPATH", prefix + "/share/man"}}});
  EXPECT_EQ(verify.exit_code, 0) << output_of(verify);
  // The verifier can warn and still exit with 0, so its standard error must be empty as well.
  EXPECT_EQ(verify.err, "");
}

TEST(PackageTest, HoldsTheInstalledFilesAndNamesItsDependencies) {
  // Both tools are checked before the build's package is made: one reads the package, the other
  // works out library dependencies while CPack builds it.
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
    if (!find_tool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs dpkg-dev)";
  TempDir out;
  // -B sends the package to the empty temporary directory, so the search below cannot pick up one
  // from an earlier run.
  const auto packed = run_program(NUVREL_CPACK, {"--config", std::string(NUVREL_BUILD_DIR) + "/CPackConfig.cmake",
                                                 "-B", out.path()},
                                  {.cwd = out.path(), .timeout = std::chrono::minutes(3)});
  ASSERT_EQ(packed.exit_code, 0) << output_of(packed);
  // Stays empty when no .deb turns up. The assertion below then prints what CPack said, as a
  // successful exit alone does not prove there is a package.
  std::string deb;
  for (const auto& entry : fs::directory_iterator(out.path()))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << output_of(packed);

  const auto listing = run_program(*find_tool("dpkg-deb"), {"--contents", deb});
  ASSERT_EQ(listing.exit_code, 0) << output_of(listing);
  std::vector<std::string> files;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    // "-rw-r--r-- root/root  1234 2026-01-01 00:00 ./usr/share/..."
    EXPECT_TRUE(line.find(" root/root ") != std::string::npos) << line;
    // The first character is the file type: "-" is a regular file, while directories start with
    // "d" and are checked for their owner only. Skipping 2 characters from "./usr/" removes the
    // "./", so "./usr/bin/x" becomes "usr/bin/x" as in the expected list.
    if (line.starts_with("-")) files.push_back(line.substr(line.find("./usr/") + 2));
  }
  // The archive has an order of its own, so both sides are compared sorted.
  std::ranges::sort(files);
  std::vector<std::string> expected;
  for (const auto& file : k_installed_files) expected.push_back("usr/" + file);
  EXPECT_EQ(files, expected);

  // Asked for more than one field, dpkg-deb prints them with their names, which the checks below
  // search for.
  const auto fields = run_program(*find_tool("dpkg-deb"), {"--field", deb, "Package", "Depends"});
  EXPECT_TRUE(fields.out.starts_with("Package: nuvrelcli\n")) << fields.out;
  // libc from the program's own links; libzip and readline, which it opens
  // at run time.
  EXPECT_NE(fields.out.find("libc6 (>="), std::string::npos) << fields.out;
  // Libraries opened at run time are absent from the program's link table, so dpkg-shlibdeps
  // cannot find them and the packaging must name them itself. A search for part of the name also
  // accepts a suffixed package such as libreadline8t64.
  EXPECT_NE(fields.out.find("libzip4"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libreadline8"), std::string::npos) << fields.out;

  // The build under test has the package's flags, so lintian judges what
  // users install; the tags packaging/lintian-accepted lists are known.
  const auto lintian = find_tool("lintian");
  // The skip comes after the checks on content and dependencies, so those still run where lintian
  // is absent.
  if (!lintian) GTEST_SKIP() << "lintian is not installed (scripts/setup installs it)";
  // By default lintian's exit status reflects errors alone; --fail-on makes warnings count too.
  const auto checked = run_program(*lintian, {"--fail-on", "error,warning", "--suppress-tags-from-file",
                                              std::string(NUVREL_SOURCE_DIR) + "/packaging/lintian-accepted", deb},
                                   {.timeout = std::chrono::minutes(3)});
  EXPECT_EQ(checked.exit_code, 0) << output_of(checked);
}

}  // namespace
}  // namespace nuvrel::test
