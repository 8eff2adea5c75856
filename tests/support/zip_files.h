#pragma once

#include "support/temp_dir.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nuvrel::testing {

/// Entries of a ZIP in archive order: (name, content).
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

/// Writes a ZIP (stored, no compression) holding `entries` in the given
/// order; duplicate names are kept. Throws on failure.
void write_zip(const std::string& path, const ZipEntries& entries);

/// Reads every entry of a ZIP, in archive order. Throws on failure.
ZipEntries read_zip(const std::string& path);

/// A fresh private directory, removed with its contents at the end of the
/// scope; it also stands in for the system's temporary location (TMPDIR,
/// TMP on Windows), so a test can see that nothing was left behind there.
/// Make a CapturedOutput before it: on Windows its tmpfile() would land in
/// that location and count as something left behind.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return m_dir.path(); }
  std::string file(const std::string& name) const { return m_dir / name; }
  /// The directory that TMPDIR points at during the scope.
  const std::string& tmp() const { return m_tmp; }
  /// Names inside tmp(), sorted.
  std::vector<std::string> tmp_entries() const;

 private:
  test::TempDir m_dir;
  std::string m_tmp;
  std::string m_saved_tmpdir;
  bool m_had_tmpdir = false;
};

}  // namespace nuvrel::testing
