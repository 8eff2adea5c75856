#pragma once

#include "base/result.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

/// The file system work of the export commands: private files in a private
/// temporary directory that disappears with its owner.
namespace nuvrel::archive {

/// "<operation> <path>: <reason>" for the current errno, e.g.
/// "open /tmp/x: file exists".
base::Error system_error(std::string_view operation, std::string_view path);

/// Whether anything is at `path`: every answer of lstat other than "not
/// found" counts, a dangling link and an unreadable parent included.
bool path_exists(const std::string& path);

base::Result<std::string> read_file(const std::string& path);

/// Writes `content` over `path`, creating it with permissions 0600.
base::Status write_private_file(const std::string& path, std::string_view content);

/// Creates a new empty file in the directory of `path` under a short name of
/// its own (".export-" and random letters), so that a writer's temporary
/// files beside it fit whatever the length of `path`'s name. Its mode is
/// what a new file at `path` would get (0666 less the umask). An error
/// names `path`: "open /missing/out.zip: no such file or directory".
base::Result<std::string> create_sibling(const std::string& path);

/// Renames `from` to `to`, failing with "rename <to>: file exists" when
/// anything is at `to` already, instead of replacing it.
base::Status rename_no_replace(const std::string& from, const std::string& to);

/// Names of the regular files directly in `dir`, in byte order.
base::Result<std::vector<std::string>> list_files(const std::string& dir);

/// A directory of mode 0700 under the system's temporary location, removed
/// with everything in it when the object goes.
class TempDir {
 public:
  /// Creates "<tmp>/<prefix>XXXXXX". When `announce` is set, removal prints
  /// " - removing temporary directory <path>" there first.
  static base::Result<TempDir> create(std::string_view prefix, std::FILE* announce = nullptr);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return m_path; }

 private:
  TempDir(std::string path, std::FILE* announce) : m_path(std::move(path)), m_announce(announce) {}

  std::string m_path;
  std::FILE* m_announce;
};

}  // namespace nuvrel::archive
