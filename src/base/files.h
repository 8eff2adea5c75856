#pragma once

#include "base/result.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The program's one home for file work: whole-file reads, writes that never
/// leave a half-written file under the final name, directories with their
/// parents, lstat-based checks that never follow a symbolic link, listings in
/// byte order and lexical path cleaning. Part of the platform seam: the
/// system calls live in files_posix.cpp and files_windows.cpp, where names
/// cross as UTF-8.
namespace nuvrel::base::files {

/// Permission bits of a new file or directory (0644, 0755); Windows keeps
/// only whether the owner may write.
using Mode = unsigned;

/// "<operation> <path>: <reason>" for the current errno, e.g.
/// "open /tmp/x: file exists".
Error system_error(std::string_view operation, std::string_view path);

/// What lstat says is at a path; a symbolic link is reported as such, never
/// as what it points at.
enum class Kind { missing, file, directory, symlink, other };

/// `missing` only when lstat answers "not found"; any other failure (an
/// unreadable parent, say) reads as `other`, so callers never take a path
/// they cannot see for a free one.
Kind kind_of(const std::string& path);

/// Whether anything is at `path`: every answer of lstat other than "not
/// found" counts, a dangling link and an unreadable parent included.
bool path_exists(const std::string& path);

/// Modification time of the entry itself (a link is not followed), in Unix
/// milliseconds; nothing when it cannot be read.
std::optional<std::int64_t> mtime_ms(const std::string& path);

/// Size and modification time of a regular file, enough to tell that it is
/// still as someone left it without reading it.
struct Stamp {
  std::int64_t size = 0;
  /// Nanoseconds since the Unix epoch.
  std::int64_t mtime_ns = 0;

  bool operator==(const Stamp&) const = default;
};

/// The stamp of the entry itself (a link is not followed); nothing when it
/// is missing, unreadable or not a regular file.
std::optional<Stamp> stamp_of(const std::string& path);

Result<std::string> read_file(const std::string& path);

/// Like read_file, but only a regular file: a symbolic link at `path` is not
/// followed and a FIFO or a device is never opened for reading (which could
/// block for ever); both fail with "open <path>: not a regular file".
Result<std::string> read_regular_file(const std::string& path);

/// Replaces `path` with `content` as a whole: the bytes go to a new file of
/// mode `mode` (less the umask) named ".nuvrel-tmp-" and random hex, so never
/// a name the program writes for itself, which is then renamed over `path`.
/// The temporary lies beside `path`, or in `temp_dir` when one is given: a
/// directory on the same file system, so the rename stays atomic (a rename
/// refused across file systems falls back to a temporary beside `path`). On
/// any failure the temporary file is removed and `path` is left as it was. A
/// symbolic link at `path` is replaced, never followed.
Status write_file_atomic(const std::string& path, std::string_view content, Mode mode = 0644,
                         const std::string& temp_dir = {});

/// Like write_file_atomic, but refuses ("rename <path>: file exists") when
/// anything is at `path` already, which is left untouched.
Status write_file_no_replace(const std::string& path, std::string_view content, Mode mode = 0644,
                             const std::string& temp_dir = {});

/// A file read or written from start to end, closed when the object goes.
class File {
 public:
  /// Opens an existing file for reading; its size is known from then on.
  static Result<File> open_read(const std::string& path);
  /// Creates a new file with permissions 0600 for writing; refuses when
  /// anything is at `path` already, a link included.
  static Result<File> create_private(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  ~File();

  /// Size in bytes when it was opened for reading.
  std::uint64_t size() const { return m_size; }
  /// Up to `size` bytes; 0 only at the end of the file. Errors read
  /// "read <path>: <reason>".
  Result<std::size_t> read_some(void* data, std::size_t size);
  /// All of `bytes`, or "write <path>: <reason>".
  Status write_all(std::string_view bytes);
  /// Closes now, reporting what closing found ("close <path>: <reason>").
  Status close();

 private:
  File(std::intptr_t handle, std::string path, std::uint64_t size)
      : m_handle(handle), m_path(std::move(path)), m_size(size) {}

  std::intptr_t m_handle;
  std::string m_path;
  std::uint64_t m_size;
};

/// What stat says of a file: a link is followed.
struct FileStatus {
  std::uint64_t size = 0;
  /// Modification time in Unix seconds.
  std::int64_t mtime = 0;
  /// Permission bits (Windows: 0644, or 0444 for a read-only file).
  Mode mode = 0;
};

/// The status of the file at `path`, or "stat <path>: <reason>".
Result<FileStatus> stat_file(const std::string& path);

/// Writes `content` over `path` in place, creating it with permissions 0600;
/// refuses to follow a symbolic link at `path`.
Status write_private_file(const std::string& path, std::string_view content);

/// Creates a new empty file in the directory of `path` under a short name of
/// its own (`prefix` and eight random hex digits), so that a writer's
/// temporary files beside it fit whatever the length of `path`'s name. Its
/// mode is what a new file at `path` would get (0666 less the umask). An
/// error names `path`: "open /missing/out.zip: no such file or directory".
Result<std::string> create_sibling(const std::string& path, std::string_view prefix);

/// Renames `from` to `to`, failing with "rename <to>: file exists" when
/// anything is at `to` already, instead of replacing it.
Status rename_no_replace(const std::string& from, const std::string& to);

/// rename(2): replaces `to` when it is a file. The error reads
/// "rename <from> <to>: <reason>".
Status rename_path(const std::string& from, const std::string& to);

/// Creates `dir` with its missing parents, each new one with `mode`. An
/// existing directory (or a link to one) on the way is fine; the error is
/// the first mkdir that failed for another reason.
Status make_dirs(const std::string& dir, Mode mode = 0755);

/// rmdir(2): removes an empty directory.
Status remove_dir(const std::string& dir);

/// Removes a file or link; errors are ignored (used for clean-up).
void remove_quietly(const std::string& path);

/// Removes every entry of `dir` that is not a directory; errors are ignored
/// (used for clean-up).
void remove_files_in(const std::string& dir);

/// One entry of a directory listing; `kind` comes from lstat.
struct Entry {
  std::string name;
  Kind kind = Kind::other;
};

/// Entries directly in `dir` except "." and "..", in byte order of name.
Result<std::vector<Entry>> list_dir(const std::string& dir);

/// Whether `dir` holds no entry besides "." and ".."; reads no further than
/// its first entry.
Result<bool> dir_is_empty(const std::string& dir);

/// Names of the regular files directly in `dir`, in byte order.
Result<std::vector<std::string>> list_files(const std::string& dir);

/// How a system spells paths. POSIX: "/" separates and a leading "/" is the
/// root. Windows: "\" and "/" both separate ("\" is written), and a path may
/// begin with a volume: a drive ("C:"), a share ("\\server\share") or a
/// device path ("\\?\C:", "\\.\pipe", "\\?\UNC\server\share").
enum class PathStyle { posix, windows };

/// The style of the system this program runs on.
extern const PathStyle k_native_style;

constexpr char separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

/// This system's separator.
inline char separator() { return separator(k_native_style); }

/// `relative` (elements separated by "/", as the program stores relative
/// paths on every system) below `dir`, with this system's separator
/// throughout, so that a stored path names the same entry everywhere.
std::string join(std::string_view dir, std::string_view relative);

/// Lexical cleaning: repeated separators collapse, "." elements go, ".."
/// removes the element before it (at the root it is dropped; in a relative
/// path with nothing before it, it is kept), and the style's separator is
/// written throughout. A Windows volume is kept as it is, but for its
/// separators; a share or device volume counts as rooted. Empty gives ".".
std::string clean_path(std::string_view path, PathStyle style);

/// clean_path in this system's style.
inline std::string clean_path(std::string_view path) { return clean_path(path, k_native_style); }

/// The directory that holds `path`: everything before its last separator
/// ("." when it has none; a root or volume is kept whole).
std::string parent_of(std::string_view path, PathStyle style);

/// parent_of in this system's style.
inline std::string parent_of(std::string_view path) { return parent_of(path, k_native_style); }

/// How many leading bytes of `path` are its Windows volume (0 for none).
std::size_t windows_volume_length(std::string_view path);

/// `path` joined to the current directory when relative, then cleaned.
Result<std::string> absolute_path(std::string_view path);

/// A directory of mode 0700 under the system's temporary location, removed
/// with everything in it when the object goes.
class TempDir {
 public:
  /// Creates "<tmp>/<prefix>XXXXXX". When `announce` is set, removal prints
  /// " - removing temporary directory <path>" there first.
  static Result<TempDir> create(std::string_view prefix, std::FILE* announce = nullptr);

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

}  // namespace nuvrel::base::files
