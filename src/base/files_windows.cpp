/*
 * Does the same file work through the Windows API, with paths widened to UTF-16 at each call. A
 * failing call's GetLastError code is turned into errno by last_error or set_errno_from, and
 * system_error then words it, so last_error has to come before another API call can replace the
 * code. Whole-file writes go through write_then_publish, which fills a file from open_sibling and
 * hands its name to a publish step built on move_file. That function also reads errno afterwards
 * to choose a second try, so errno is part of the contract between these helpers. Times arrive as
 * FILETIME ticks and are shifted to the Unix epoch before use.
 */
#include "base/files.h"

#include "base/wide_text_windows.h"

#include <fmt/format.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <random>

// Names cross as UTF-8 and reach Windows as UTF-16; errors are worded as on
// Linux. Reparse points (symbolic links, junctions) count as links and are
// never followed where the POSIX side uses lstat or O_NOFOLLOW.
namespace nuvrel::base::files {

using windows::widen;

// Selects backslashes and volume handling in the inline path helpers of the header, which read
// this value.
const PathStyle k_native_style = PathStyle::windows;

namespace {

/// Closes a handle when it goes out of scope.
struct Handle {
  // INVALID_HANDLE_VALUE marks nothing to close; functions that close by hand set it first. A copy
  // of a Handle would close the same handle twice.
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

/// 1970-01-01 in FILETIME's 100-nanosecond steps since 1601-01-01.
constexpr std::int64_t k_unix_epoch_ticks = 116444736000000000LL;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Call it straight after the failing call. It leaves errno set as well as wording the error, and
// write_then_publish depends on that.
Error last_error(std::string_view operation, std::string_view path) {
  windows::set_errno_from_last_error();
  return system_error(operation, path);
}

Kind kind_from_attributes(DWORD attributes) {
  // Tested first because a link to a directory or a junction carries the directory attribute too
  // and would otherwise read as a directory.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::symlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::other;
  return Kind::file;
}

/// Eight hex digits for temporary names.
std::uint32_t random_suffix() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

Status write_all(HANDLE h, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    // WriteFile takes a 32-bit length, so larger content goes out in pieces of at most 1 GiB: 2.5
    // GiB takes three calls of 1, 1 and 0.5 when each is written in full.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, content.data(), chunk, &written, nullptr)) return std::unexpected(last_error("write", path));
    content.remove_prefix(written);
  }
  return {};
}

// CREATE_NEW refuses a name that is taken, a link included, which open_sibling relies on to find a
// free one. FILE_SHARE_DELETE lets the file be renamed or removed while this handle is open.
HANDLE create_new(const std::string& path) {
  return ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

/// Opens a new file `prefix`XXXXXXXX in `dir`; its name in `name`.
HANDLE open_sibling(const std::string& dir, std::string_view prefix, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = fmt::format("{}\\{}{:08x}", dir, prefix, random_suffix());
    HANDLE h = create_new(name);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD code = ::GetLastError();
    // A taken name leads to another try; a different error is returned at once with GetLastError
    // still holding it.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return h;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// No caller passes MOVEFILE_COPY_ALLOWED, so a move of a file to another volume fails rather than
// turning into a copy that others could see half done. Without MOVEFILE_REPLACE_EXISTING an
// existing target is refused.
bool move_file(const std::string& from, const std::string& to, DWORD flags) {
  return ::MoveFileExW(widen(from).c_str(), widen(to).c_str(), flags) != 0;
}

}  // namespace

Kind kind_of(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return kind_from_attributes(attributes);
  const DWORD code = ::GetLastError();
  // Windows has one code for a missing last element and another for a missing parent; both mean
  // nothing is there. Other codes, such as access denied, give `other`.
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Kind::missing : Kind::other;
}

std::optional<std::int64_t> mtime_ms(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // FILETIME comes as two 32-bit halves; the high one is widened before the shift, which would
  // otherwise lose it.
  const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
  // A tick is 100 ns, so 10'000 make a millisecond: one second after the epoch is 10'000'000 ticks
  // past it and gives 1000.
  return (ticks - k_unix_epoch_ticks) / 10'000;
}

std::optional<Stamp> stamp_of(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // Directories, links and devices get no stamp, as with S_ISREG on the POSIX side.
  if (kind_from_attributes(data.dwFileAttributes) != Kind::file) return std::nullopt;
  const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
  const auto size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // Ticks times 100 are nanoseconds, so the last two digits are zero and times finer than 100 ns
  // do not show.
  return Stamp{size, (ticks - k_unix_epoch_ticks) * 100};
}

Result<std::string> read_file(const std::string& path) {
  auto file = File::open_read(path);
  if (!file) return std::unexpected(file.error());
  // Starts from the size found at opening, which may be out of date or 0; the loop below, not this
  // number, decides where the file ends.
  std::string out(static_cast<std::size_t>(file->size()), '\0');
  std::size_t have = 0;
  for (;;) {
    // A full buffer grows by 64 KiB so that there is room to ask for more, since a read of zero
    // bytes would look like the end. A 10-byte file is read into 10 bytes, grows to 65'546, gets 0
    // and is cut back to 10.
    if (have == out.size()) out.resize(out.size() + (1 << 16));
    auto n = file->read_some(out.data() + have, out.size() - have);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    have += *n;
  }
  out.resize(have);
  return out;
}

Result<std::string> read_regular_file(const std::string& path) {
  // Never a link (a reparse point) and never a device or pipe, whose read
  // could wait for ever.
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error("open", path));
  // Judged from the attributes before opening, because opening a pipe or device may itself have an
  // effect.
  if (kind_from_attributes(attributes) != Kind::file) return fail(fmt::format("open {}: not a regular file", path));
  Handle f{::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", path));
  // Attributes alone may not reveal a device name, so the open handle is asked too: consoles and
  // pipes are not FILE_TYPE_DISK.
  if (::GetFileType(f.h) != FILE_TYPE_DISK) return fail(fmt::format("open {}: not a regular file", path));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(f.h, buf, sizeof buf, &got, nullptr)) return std::unexpected(last_error("read", path));
    // A successful ReadFile with zero bytes is the end of the file.
    if (got == 0) return out;
    out.append(buf, got);
  }
}

Result<File> File::open_read(const std::string& path) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed, as open does on POSIX. Without
  // FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened and gives an error.
  HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", path));
  LARGE_INTEGER size{};
  // An unknown size becomes 0 instead of an error; read_file still works then, because its buffer
  // grows as it reads.
  if (!::GetFileSizeEx(h, &size)) size.QuadPart = 0;
  return File(reinterpret_cast<std::intptr_t>(h), path, static_cast<std::uint64_t>(size.QuadPart));
}

Result<File> File::create_private(const std::string& path) {
  HANDLE h = create_new(path);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", path));
  return File(reinterpret_cast<std::intptr_t>(h), path, 0);
}

File::File(File&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_size(other.m_size) {
  // -1 is the integer form of INVALID_HANDLE_VALUE, so the moved-from object owns nothing.
  other.m_handle = -1;
}

File::~File() {
  // Compared with -1 and not tested for a sign, because the number is a cast pointer, not a small
  // descriptor.
  if (m_handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

Result<std::size_t> File::read_some(void* data, std::size_t size) {
  DWORD got = 0;
  // Capped at 1 GiB to fit ReadFile's 32-bit length, so a larger request returns less than asked
  // and the caller goes on reading.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), data, chunk, &got, nullptr)) {
    return std::unexpected(last_error("read", m_path));
  }
  return static_cast<std::size_t>(got);
}

Status File::write_all(std::string_view bytes) {
  // Qualified, since the plain name would find this member instead of the free function that takes
  // a handle.
  return files::write_all(reinterpret_cast<HANDLE>(m_handle), bytes, m_path);
}

Status File::close() {
  HANDLE h = reinterpret_cast<HANDLE>(m_handle);
  // Given up before the call, so the destructor does not close the handle a second time, whatever
  // CloseHandle answers.
  m_handle = -1;
  if (!::CloseHandle(h)) return std::unexpected(last_error("close", m_path));
  return {};
}

Result<FileStatus> stat_file(const std::string& path) {
  // Opened, so that a link is followed as stat(2) follows it.
  Handle f{::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  BY_HANDLE_FILE_INFORMATION info;
  // FILE_FLAG_BACKUP_SEMANTICS lets the open above succeed for directories too, and
  // FILE_READ_ATTRIBUTES asks for no right to the content.
  if (f.h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(f.h, &info)) {
    return std::unexpected(last_error("stat", path));
  }
  const std::int64_t ticks =
      (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  FileStatus status;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // 10'000'000 ticks make a second; the fraction is dropped.
  status.mtime = (ticks - k_unix_epoch_ticks) / 10'000'000;
  status.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  return status;
}

namespace {

/// The content in a new temporary file beside `path`, then `publish` moves it
/// to `path`; the temporary file goes on every failure.
/// A temporary directory on another volume than `path` (the move says
/// ERROR_NOT_SAME_DEVICE, as EXDEV) is given up for one beside `path`.
template <class Publish>
Status write_then_publish(const std::string& path, std::string_view content, const std::string& temp_dir,
                          Publish publish) {
  std::string temp;
  // An empty temp_dir means the parent of path, which lies on the same volume in the usual case,
  // so the move is a plain rename.
  Handle f{open_sibling(temp_dir.empty() ? parent_of(path) : temp_dir, ".nuvrel-tmp-", temp)};
  if (f.h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", path));
  Status status = write_all(f.h, content, path);
  const HANDLE h = f.h;
  // Disarmed before closing by hand, so the guard does not close the handle again. The file is
  // closed before publishing so that an error from closing is seen while path is still untouched.
  f.h = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h) && status) status = std::unexpected(last_error("close", path));
  if (status) status = publish(temp);
  if (!status) {
    // DeleteFileW and widen may disturb errno, and the test for EXDEV below needs the value the
    // failed step left.
    const int saved = errno;
    ::DeleteFileW(widen(temp).c_str());
    errno = saved;
    // Runs at most once more, since the second call gets an empty temp_dir. It starts again from
    // the full content: write_all shortened its own copy of the view.
    if (saved == EXDEV && !temp_dir.empty()) return write_then_publish(path, content, {}, publish);
  }
  return status;
}

}  // namespace

Status write_file_atomic(const std::string& path, std::string_view content, Mode, const std::string& temp_dir) {
  return write_then_publish(path, content, temp_dir, [&](const std::string& temp) -> Status {
    // A link at `path` is replaced itself: MoveFileEx never follows it.
    if (move_file(temp, path, MOVEFILE_REPLACE_EXISTING)) return {};
    return std::unexpected(last_error("rename", path));
  });
}

Status write_file_no_replace(const std::string& path, std::string_view content, Mode,
                             const std::string& temp_dir) {
  // The refusal of an existing target comes from rename_no_replace; the temporary is then deleted
  // like after other failures.
  return write_then_publish(path, content, temp_dir,
                            [&](const std::string& temp) { return rename_no_replace(temp, path); });
}

Status write_private_file(const std::string& path, std::string_view content) {
  // OPEN_ALWAYS opens an existing file without emptying it, so the link check below comes before
  // anything is changed. With the reparse flag the handle is to the link itself, not to its
  // target.
  Handle f{::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", path));
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(f.h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // ELOOP is what O_NOFOLLOW gives on POSIX, so both systems word the refusal alike.
    errno = ELOOP;
    return std::unexpected(system_error("open", path));
  }
  // The file pointer is still at 0, so this cuts the old content to nothing; otherwise a shorter
  // new text would keep the tail of the old one.
  if (!::SetEndOfFile(f.h)) return std::unexpected(last_error("open", path));
  if (auto ok = write_all(f.h, content, path); !ok) return ok;
  const HANDLE h = f.h;
  f.h = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h)) return std::unexpected(last_error("close", path));
  return {};
}

Result<std::string> create_sibling(const std::string& path, std::string_view prefix) {
  std::string sibling;
  // The guard closes the new file on return, leaving it empty under its name for the caller to
  // fill or remove. For a bare "out.zip" the name begins with ".\", the two bytes erased below.
  Handle f{open_sibling(parent_of(path), prefix, sibling)};
  if (f.h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", path));
  // A bare file name has "." as its parent; hand back the name as given.
  if (path.find_first_of("/\\") == std::string::npos) sibling.erase(0, 2);
  return sibling;
}

Status rename_no_replace(const std::string& from, const std::string& to) {
  // With no flags the move itself refuses an existing target, so no separate check is needed that
  // could be out of date by the time of the move.
  if (move_file(from, to, 0)) return {};
  return std::unexpected(last_error("rename", to));
}

Status rename_path(const std::string& from, const std::string& to) {
  if (move_file(from, to, MOVEFILE_REPLACE_EXISTING)) return {};
  return std::unexpected(last_error("rename", from + " " + to));
}

Status make_dirs(const std::string& dir, Mode) {
  // A link to a directory reads as a symlink here and is not caught early; it passes through the
  // loop as already existing and is accepted by the attribute check at the end.
  if (dir.empty() || kind_of(dir) == Kind::directory) return {};
  // Past the volume ("C:", "\\server\share", "\\?\C:") and its root.
  const std::size_t from = windows_volume_length(dir);
  // For "C:\a\b" the volume takes 2 bytes, so the search starts at 3, past the root, and finds the
  // separator at 4: "C:\a" is made first, then the whole path. A relative "a\b" has no volume, and
  // the search from 1 finds "a".
  for (std::size_t sep = dir.find_first_of("/\\", from + 1);; sep = dir.find_first_of("/\\", sep + 1)) {
    const std::string prefix = dir.substr(0, sep);
    // Skips a prefix that ends in a separator, as in "a\\b", and a bare drive such as "C:",
    // neither of which names a directory to create.
    if (!prefix.empty() && !is_separator(prefix.back()) && !(prefix.size() == 2 && prefix[1] == ':') &&
        !::CreateDirectoryW(widen(prefix).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::unexpected(last_error("mkdir", prefix));
    }
    if (sep == std::string::npos) break;
  }
  const DWORD attributes = ::GetFileAttributesW(widen(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error("mkdir", dir));
  // An existing plain file also answers ERROR_ALREADY_EXISTS in the loop, so it is caught here and
  // reported as on POSIX.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return std::unexpected(system_error("mkdir", dir));
  }
  return {};
}

Status remove_dir(const std::string& dir) {
  if (::RemoveDirectoryW(widen(dir).c_str())) return {};
  return std::unexpected(last_error("remove", dir));
}

void remove_quietly(const std::string& path) {
  const std::wstring wide = widen(path);
  // A link to a directory is removed as a directory, never what it points at.
  if (!::DeleteFileW(wide.c_str())) ::RemoveDirectoryW(wide.c_str());
}

Result<bool> dir_is_empty(const std::string& dir) {
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW(widen(dir + "\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                0);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", dir));
  bool empty = true;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      empty = false;
      break;
    }
  } while (::FindNextFileW(h, &found));
  // Read before FindClose, which may replace it. After an early break the code means nothing, and
  // the test of `empty` below ignores it.
  const DWORD code = ::GetLastError();
  ::FindClose(h);
  if (empty && code != ERROR_NO_MORE_FILES) {
    windows::set_errno_from(code);
    return std::unexpected(system_error("read", dir));
  }
  return empty;
}

Result<std::vector<Entry>> list_dir(const std::string& dir) {
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW(widen(dir + "\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                0);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open", dir));
  std::vector<Entry> entries;
  do {
    const std::string name = windows::narrow(found.cFileName);
    // In a do-while loop `continue` goes to the condition, so the search still moves on to the
    // next entry.
    if (name == "." || name == "..") continue;
    // The attributes come with the search result and describe a link itself, so no further call
    // per entry is needed.
    entries.push_back({name, kind_from_attributes(found.dwFileAttributes)});
  } while (::FindNextFileW(h, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(h);
  // FindNextFileW returns false both at the end and on failure; any code but this one means the
  // listing is incomplete, and it is dropped for an error.
  if (code != ERROR_NO_MORE_FILES) {
    windows::set_errno_from(code);
    return std::unexpected(system_error("read", dir));
  }
  // Sorted as UTF-8 bytes, the same order as on POSIX, whatever order the file system hands out.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> absolute_path(std::string_view path) {
  // Joined to the current directory and cleaned lexically, as Windows
  // itself does it: separators become backslashes, "." and ".." go.
  const std::wstring wide = widen(path.empty() ? std::string_view(".") : path);
  // The first call, with no buffer, returns the length needed with the closing null; the second
  // returns the length written without it. For "C:\a" that is 5 and then 4.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return fail("getwd: " + windows::last_error_text());
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  // A result of n or more means the buffer was too small after all, for instance because the
  // current directory changed to a longer one between the calls.
  if (written == 0 || written >= n) return fail("getwd: " + windows::last_error_text());
  full.resize(written);
  return windows::narrow(full);
}

Result<TempDir> TempDir::create(std::string_view prefix, std::FILE* announce) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  // A value above MAX_PATH is the size that would be needed, not a length written, so `base` must
  // not be read then.
  if (n == 0 || n > MAX_PATH) return fail("cannot find the temporary directory: " + windows::last_error_text());
  std::string root = windows::narrow(std::wstring_view(base, n));
  // GetTempPathW ends its answer with a backslash; it is dropped because the format below adds
  // one.
  if (!root.empty() && is_separator(root.back())) root.pop_back();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The mask keeps 24 bits, which is six hex digits, as many as the X in the POSIX template:
    // 0x12abcdef gives "abcdef".
    std::string path = fmt::format("{}\\{}{:06x}", root, prefix, random_suffix() & 0xFFFFFF);
    if (::CreateDirectoryW(widen(path).c_str(), nullptr)) return TempDir(std::move(path), announce);
    // Creating the directory is itself the test for a free name, so two processes cannot both get
    // the same one; a taken name leads to another try.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_error("mkdtemp", path));
  }
  // Reached when 100 names were taken; errno is set by hand so that the message has a reason.
  errno = EEXIST;
  return std::unexpected(system_error("mkdtemp", root));
}

}  // namespace nuvrel::base::files
