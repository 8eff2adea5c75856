/*
 * Does file work through POSIX system calls and turns a failing call's errno into an error value
 * with system_error, so nothing that could change errno may come between the two. Whole-file
 * writes run through write_then_publish: open_sibling makes a temporary under a fresh name,
 * write_all fills it, and a publish step moves it into place, by rename or by rename_no_replace.
 * read_file and read_regular_file differ in how they open the path and share read_all for the
 * rest. The state kept between calls is a random generator per thread, which supplies the
 * temporary names.
 */
#include "base/files.h"

#include "base/error_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvrel::base::files {

namespace fs = std::filesystem;

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this unit and the inline helpers there would not link.
const PathStyle k_native_style = PathStyle::posix;

namespace {

/// Closes a descriptor when it goes out of scope.
struct Fd {
  // -1 means there is nothing to close. Pass an Fd by reference, because a copy would close the
  // same descriptor a second time.
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Expects a mode from lstat: stat follows links, so with it the S_ISLNK case could not arise.
// FIFOs, sockets and devices fall through to `other`.
Kind kind_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::file;
  if (S_ISDIR(mode)) return Kind::directory;
  if (S_ISLNK(mode)) return Kind::symlink;
  return Kind::other;
}

/// Eight hex digits for temporary names. A generator per thread, seeded once
/// from the system, keeps many small writes cheap.
std::uint32_t random_suffix() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

// write may take fewer bytes than asked, so the part taken is dropped from the front and the rest
// tried again: of 100 bytes with 60 taken, 40 go to the next call. EINTR means a signal came
// before any byte went out, so the same bytes are offered again. Empty content makes no call and
// succeeds.
Status write_all(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error("write", path));
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

/// Opens a new file `prefix`XXXXXXXX in `dir`; its name in `name`.
int open_sibling(const std::string& dir, std::string_view prefix, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = fmt::format("{}/{}{:08x}", dir, prefix, random_suffix());
    // O_EXCL makes a taken name, a dangling link included, fail with EEXIST, and that answer alone
    // leads to another random name; other errors go back at once. After 100 taken names errno is
    // still EEXIST for the caller's message.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

Kind kind_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return kind_from_mode(st.st_mode);
  // A path below a plain file, such as "a/x" where "a" is a file, fails with ENOTDIR and so reads
  // as `other`, not `missing`.
  return errno == ENOENT ? Kind::missing : Kind::other;
}

std::optional<std::int64_t> mtime_ms(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

std::optional<Stamp> stamp_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Seconds are widened to 64 bits before the multiplication: 1'700'000'000 s gives 1.7e18 ns,
  // within the 9.2e18 an int64 holds.
  return Stamp{static_cast<std::int64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

namespace {

Result<std::string> read_all(const Fd& f, const std::string& path) {
  std::string out;
  struct stat st;
  // The size is a hint that saves reallocations, not a limit: the loop goes on until read returns
  // 0, so a file that grows meanwhile, or one under /proc that reports size 0, is still read to
  // its end.
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error("read", path));
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  // Unlike read_regular_file this follows links, and opening a FIFO waits until a writer appears.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(system_error("open", path));
  return read_all(f, path);
}

Result<std::string> read_regular_file(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  // O_NOFOLLOW answers ELOOP for a link at the last element, so that error goes on to the "not a
  // regular file" message while others keep their own reason.
  if (f.fd < 0 && errno != ELOOP) return std::unexpected(system_error("open", path));
  struct stat st;
  // The type is asked of the open descriptor, not of the path, so the file checked is the one read
  // even if the name is replaced in between. A directory opens without error and is turned away
  // here.
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(fmt::format("open {}: not a regular file", path));
  }
  return read_all(f, path);
}

namespace {

/// The content in a new temporary file in `temp_dir` (beside `path` when
/// empty), then `publish` moves it to `path`; the temporary file goes on
/// every failure. A temporary directory on another file system than `path`
/// (the rename says EXDEV) is given up for one beside `path`.
template <class Publish>
Status write_then_publish(const std::string& path, std::string_view content, mode_t mode,
                          const std::string& temp_dir, Publish publish) {
  std::string temp;
  const int fd = open_sibling(temp_dir.empty() ? parent_of(path) : temp_dir, ".nuvrel-tmp-", mode, temp);
  if (fd < 0) return std::unexpected(system_error("open", path));
  Status status = write_all(fd, content, path);
  // close stands first in the condition so that it runs even after a failed write, whose error is
  // then kept. An error from close itself also stops the file from being published.
  if (::close(fd) != 0 && status) status = std::unexpected(system_error("close", path));
  if (status) status = publish(temp);
  if (!status) {
    // unlink may change errno, which still has to tell EXDEV from other failures below.
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    // The retry passes an empty temp_dir, so this condition cannot hold again and the recursion
    // ends after one step.
    if (saved == EXDEV && !temp_dir.empty()) return write_then_publish(path, content, mode, {}, publish);
  }
  return status;
}

}  // namespace

Status write_file_atomic(const std::string& path, std::string_view content, Mode mode,
                         const std::string& temp_dir) {
  return write_then_publish(path, content, mode, temp_dir, [&](const std::string& temp) -> Status {
    if (::rename(temp.c_str(), path.c_str()) == 0) return {};
    // Names the target, not the temporary, whose random name would mean nothing to the caller.
    return std::unexpected(system_error("rename", path));
  });
}

Status write_file_no_replace(const std::string& path, std::string_view content, Mode mode,
                             const std::string& temp_dir) {
  return write_then_publish(path, content, mode, temp_dir,
                            [&](const std::string& temp) { return rename_no_replace(temp, path); });
}

Status write_private_file(const std::string& path, std::string_view content) {
  // Works in place: O_TRUNC empties an existing file before the new bytes arrive, so a failed
  // write can leave part of the content, unlike write_file_atomic. The 0600 counts when open
  // creates the file; an existing one keeps its mode.
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (f.fd < 0) return std::unexpected(system_error("open", path));
  if (auto ok = write_all(f.fd, content, path); !ok) return ok;
  const int fd = f.fd;
  // Disarms the guard before closing by hand; its destructor would otherwise close a number that
  // another thread may have been given by then.
  f.fd = -1;
  if (::close(fd) != 0) return std::unexpected(system_error("close", path));
  return {};
}

Result<File> File::open_read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // The message is built before close, which could overwrite errno.
    const auto error = system_error("open", path);
    if (fd >= 0) ::close(fd);
    return std::unexpected(error);
  }
  return File(fd, path, static_cast<std::uint64_t>(st.st_size));
}

Result<File> File::create_private(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(system_error("open", path));
  return File(fd, path, 0);
}

File::File(File&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_size(other.m_size) {
  // Ownership moves with the descriptor: -1 keeps the destructor of the moved-from object from
  // closing it.
  other.m_handle = -1;
}

File::~File() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

// May return fewer bytes than asked, so a caller loops until it gets 0. Ask for more than zero
// bytes, since a request for none also returns 0.
Result<std::size_t> File::read_some(void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(m_handle), data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(system_error("read", m_path));
  }
}

// The files:: prefix picks the free function; a plain write_all would find this member first.
Status File::write_all(std::string_view bytes) { return files::write_all(static_cast<int>(m_handle), bytes, m_path); }

Status File::close() {
  const int fd = static_cast<int>(m_handle);
  // Cleared before the call, so the destructor does not close the descriptor again even when close
  // reports an error.
  m_handle = -1;
  if (::close(fd) != 0) return std::unexpected(system_error("close", m_path));
  return {};
}

Result<FileStatus> stat_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(system_error("stat", path));
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits:
  // 0100644 becomes 0644.
  return FileStatus{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime),
                    static_cast<Mode>(st.st_mode & 07777)};
}

Result<std::string> create_sibling(const std::string& path, std::string_view prefix) {
  std::string sibling;
  // open applies the umask to 0666: with 022 the file gets 0644. For "out.zip" the sibling starts
  // as "./" plus its name and loses those two bytes below.
  const int fd = open_sibling(parent_of(path), prefix, 0666, sibling);
  if (fd < 0) return std::unexpected(system_error("open", path));
  ::close(fd);
  // A bare file name has "." as its parent; hand back the name as given.
  if (path.find('/') == std::string::npos) sibling.erase(0, 2);
  return sibling;
}

Status rename_no_replace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE has the kernel check and rename in one step, so a file that appears at the
  // last moment is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(system_error("rename", to));
  // File systems without the flag: a hard link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(system_error("rename", to));
  ::unlink(from.c_str());
  return {};
}

Status rename_path(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return std::unexpected(system_error("rename", from + " " + to));
}

Status make_dirs(const std::string& dir, Mode mode) {
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  // Makes one prefix per slash, then the whole path: "/a/b" tries "/a" and then "/a/b". The search
  // starts at 1 to pass over a leading slash, and a prefix that ends in "/" ("a//b", "a/") is
  // skipped as already made. EEXIST is accepted, which also covers a directory another process has
  // just created.
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string prefix = dir.substr(0, slash);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
      return std::unexpected(system_error("mkdir", prefix));
    }
    if (slash == std::string::npos) break;
  }
  // EEXIST above does not say what exists, so the end result is checked; stat follows a link to a
  // directory.
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(system_error("mkdir", dir));
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return std::unexpected(system_error("mkdir", dir));
  }
  return {};
}

Status remove_dir(const std::string& dir) {
  if (::rmdir(dir.c_str()) == 0) return {};
  return std::unexpected(system_error("remove", dir));
}

void remove_quietly(const std::string& path) { ::unlink(path.c_str()); }

Result<bool> dir_is_empty(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(system_error("open", dir));
  // readdir returns null both at the end and on an error, and errno tells them apart if it was
  // zero before the call.
  errno = 0;
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  const int read_error = errno;
  ::closedir(d);
  // Once an entry has been seen the answer is known, so errno no longer matters.
  if (empty && read_error != 0) {
    errno = read_error;
    return std::unexpected(system_error("read", dir));
  }
  return empty;
}

Result<std::vector<Entry>> list_dir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(system_error("open", dir));
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") {
      errno = 0;
      continue;
    }
    Kind kind = Kind::other;
    switch (e->d_type) {
      case DT_REG: kind = Kind::file; break;
      case DT_DIR: kind = Kind::directory; break;
      case DT_LNK: kind = Kind::symlink; break;
      // Some file systems do not fill in d_type; lstat then gives the answer, at the cost of one
      // more call.
      case DT_UNKNOWN: kind = kind_of(dir + "/" + std::string(name)); break;
      default: break;
    }
    entries.push_back({std::string(name), kind});
    // Zeroed again because the work on this entry, kind_of for one, may have set errno, and the
    // next null from readdir would look like an error.
    errno = 0;
  }
  const int read_error = errno;
  ::closedir(d);
  if (read_error != 0) {
    errno = read_error;
    return std::unexpected(system_error("read", dir));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> absolute_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return clean_path(path);
  std::error_code ec;
  const auto cwd = fs::current_path(ec);
  if (ec) return fail(fmt::format("getwd: {}", reason(ec)));
  // An empty path leaves the directory with a trailing slash, which clean_path drops.
  return clean_path(cwd.string() + "/" + std::string(path));
}

Result<TempDir> TempDir::create(std::string_view prefix, std::FILE* announce) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(fmt::format("cannot find the temporary directory: {}", reason(ec)));
  // An absolute prefix replaces `base` under the rules of fs::path, so "/dev/shm/x-" puts the
  // directory there.
  std::string tmpl = (base / fmt::format("{}XXXXXX", prefix)).string();
  // mkdtemp overwrites the six X in place and creates the directory with mode 0700, so tmpl holds
  // the real name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(system_error("mkdtemp", tmpl));
  return TempDir(std::move(tmpl), announce);
}


}  // namespace nuvrel::base::files
