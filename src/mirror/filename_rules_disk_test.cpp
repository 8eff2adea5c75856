// The name rules held against the file system the mirror writes to: every
// name they accept is created and listed back under the very same bytes;
// every name refused by one of the rules that exist for Windows is, on
// Windows, one that its file system refuses or stores under another name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "mirror/path_safety.h"
#include "mirror/state_dir.h"
#include "support/temp_dir.h"

namespace nuvrel::mirror {
namespace {

namespace fs = base::files;

/// Why a refused name is refused: a rule of Windows' file system (checked
/// against it), or one that keeps names from moving about in the tree
/// (Windows itself would take ".hidden" or "a..b"). Two Windows rules
/// cannot be shown under Wine, whose files are Linux files: a colon names
/// an alternate data stream of NTFS, which Wine does not have, and Wine
/// does not reserve the ports numbered with superscripts; for those only
/// the rule itself is checked.
enum class Refusal { none, windows, stream, superscript, tree };

struct NameCase {
  std::string name;
  Refusal refusal;
};

const NameCase k_names[] = {
    {"Note.md", Refusal::none},
    {"über.md", Refusal::none},
    {"Übersicht ✓", Refusal::none},
    {"日本語のメモ.md", Refusal::none},
    {"party 🎉.md", Refusal::none},
    {"e\xcc\x81t\xc3\xa9.md", Refusal::none},  // a decomposed and a composed é stay as sent
    {"COM10.md", Refusal::none},
    {"COM0", Refusal::none},
    {"LPT0.txt", Refusal::none},
    {"CONSOLE.md", Refusal::none},
    {"con-notes.md", Refusal::none},
    {"report.final.md", Refusal::none},
    {"a;b,c=d[e]{f}!#$%&'()+@^_`~.md", Refusal::none},
    {" leading space.md", Refusal::none},
    {"CLOCK$", Refusal::none},
    {"CONIN.md", Refusal::none},
    {"", Refusal::tree},
    {".hidden", Refusal::tree},
    {"a..b", Refusal::tree},
    {"a/b.md", Refusal::tree},
    {"a\\b.md", Refusal::tree},
    {"ends.", Refusal::windows},
    {"ends ", Refusal::windows},
    {"ends. . .", Refusal::windows},
    {"drive:x.md", Refusal::stream},
    {"name.md:stream", Refusal::stream},
    {"star*.md", Refusal::windows},
    {"what?.md", Refusal::windows},
    {"q\"uote.md", Refusal::windows},
    {"<lt.md", Refusal::windows},
    {"gt>.md", Refusal::windows},
    {"pi|pe.md", Refusal::windows},
    {"tab\there.md", Refusal::windows},
    {"\x01start.md", Refusal::windows},
    {"CON", Refusal::windows},
    {"con.md", Refusal::windows},
    {"Aux", Refusal::windows},
    {"nul.tar.gz", Refusal::windows},
    {"PRN.txt", Refusal::windows},
    {"COM1", Refusal::windows},
    {"lpt9.md", Refusal::windows},
    {"NUL .md", Refusal::windows},
    {"com3 .txt", Refusal::windows},
    {"CONIN$", Refusal::windows},
    {"conout$.md", Refusal::windows},
    // Ports Windows also numbers with superscripts; Wine does not.
    {"COM\xc2\xb9.md", Refusal::superscript},
    {"LPT\xc2\xb2", Refusal::superscript},
};

/// What happened to `name` when the mirror wrote it into the empty `dir`.
struct OnDisk {
  bool written = false;
  std::vector<std::string> listed;
  std::string read_back;
};

OnDisk write_and_list(const std::string& root, const std::string& dir, const std::string& name) {
  OnDisk out;
  out.written = static_cast<bool>(write_mirror_file(root, dir + fs::separator() + name, "bytes of " + name));
  for (const auto& e : fs::list_dir(dir).value_or(std::vector<fs::Entry>{})) out.listed.push_back(e.name);
  if (out.listed.size() == 1) out.read_back = fs::read_file(fs::join(dir, out.listed.front())).value_or("");
  return out;
}

TEST(FilenameRulesOnDisk, AcceptedNamesRoundTripAndWindowsRefusalsAreWindowsOwn) {
  test::TempDir tmp;
  const std::string root = fs::join(tmp.path(), "mirror");
  ASSERT_TRUE(fs::make_dirs(fs::join(root, ".nuvrel")));
  const bool on_windows = fs::k_native_style == fs::PathStyle::windows;
  int n = 0;
  for (const auto& c : k_names) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    ASSERT_EQ(is_valid_filename(c.name), c.refusal == Refusal::none);
    const std::string dir = fs::join(root, "case" + std::to_string(n++));
    ASSERT_TRUE(fs::make_dirs(dir));
    if (c.refusal == Refusal::none) {
      const auto disk = write_and_list(root, dir, c.name);
      EXPECT_TRUE(disk.written);
      EXPECT_EQ(disk.listed, std::vector<std::string>{c.name});
      EXPECT_EQ(disk.read_back, "bytes of " + c.name);
    } else if (c.refusal == Refusal::windows && on_windows) {
      const auto disk = write_and_list(root, dir, c.name);
      // Refused outright, written to a device (nothing listed), or stored
      // under a name other than the one sent.
      EXPECT_TRUE(!disk.written || disk.listed != std::vector<std::string>{c.name})
          << "Windows kept it as sent";
    }
  }
}

}  // namespace
}  // namespace nuvrel::mirror
