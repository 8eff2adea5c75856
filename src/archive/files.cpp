/*
 * Wraps POSIX and std::filesystem calls so that file system failures come back as result values. A
 * failing call leaves its cause in errno and system_error reads it from there, so system_error has
 * to run before another call can overwrite errno. A file from create_sibling lies in the directory
 * of its target, which suits rename_no_replace, since neither a rename nor a hard link crosses
 * file systems. Fd and TempDir release what they own in their destructors, so early error returns
 * need no cleanup of their own.
 */
#include "archive/files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvrel::archive {

namespace fs = std::filesystem;

namespace {

/// strerror with a lower-case first letter, as our messages read.
std::string reason(int error) {
  std::string text = std::strerror(error);
  // A capital in second place marks an acronym, which stays as it is; "File exists" becomes "file
  // exists".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

/// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

base::Error system_error(std::string_view operation, std::string_view path) {
  return base::Error{fmt::format("{} {}: {}", operation, path, reason(errno))};
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

base::Result<std::string> read_file(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(system_error("open", path));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error("read", path));
    // Zero bytes means end of file. Short reads just append and loop, so the size need not be
    // known beforehand.
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

base::Status write_private_file(const std::string& path, std::string_view content) {
  // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link, so the
  // content never lands in a link's target.
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (f.fd < 0) return std::unexpected(system_error("open", path));
  while (!content.empty()) {
    const ssize_t n = ::write(f.fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error("write", path));
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6.
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  const int fd = f.fd;
  // The guard gives up the descriptor before the explicit close, or its destructor would close the
  // same number twice. The explicit close is there because some write errors are reported only at
  // that point.
  f.fd = -1;
  if (::close(fd) != 0) return std::unexpected(system_error("close", path));
  return {};
}

base::Result<std::string> create_sibling(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = fmt::format(".export-{:08x}", random());
    const std::string sibling = parent.empty() ? name : (parent / name).string();
    // O_EXCL leaves it to the kernel whether the name is new, so two processes drawing the same
    // number cannot share a file; the loser sees EEXIST and draws again.
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return sibling;
    }
    if (errno != EEXIST) return std::unexpected(system_error("open", path));
  }
  // Reached after 100 taken names, with errno still EEXIST from the last open.
  return std::unexpected(system_error("open", path));
}

base::Status rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These two codes mean that the flag is not supported. Other errors, EEXIST among them, are the
  // real answer and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(system_error("rename", to));
  // File systems without the flag: a hard link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(system_error("rename", to));
  ::unlink(from.c_str());
  return {};
}

base::Result<std::vector<std::string>> list_files(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(system_error("open", dir));
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call because the lstat in the loop may have set it.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st;
    if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    errno = 0;
  }
  // Saved because closedir may change errno, and put back below for system_error.
  const int read_error = errno;
  ::closedir(d);
  if (read_error != 0) {
    errno = read_error;
    return std::unexpected(system_error("read", dir));
  }
  std::sort(names.begin(), names.end());
  return names;
}

base::Result<TempDir> TempDir::create(std::string_view prefix, std::FILE* announce) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return base::fail(fmt::format("cannot find the temporary directory: {}", ec.message()));
  std::string tmpl = (base / fmt::format("{}XXXXXX", prefix)).string();
  // mkdtemp replaces the six X in place, so tmpl holds the real path afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(system_error("mkdtemp", tmpl));
  return TempDir(std::move(tmpl), announce);
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)), m_announce(other.m_announce) {
  // An empty path marks an object that owns nothing. A moved-from string has unspecified content,
  // so without this the destructor could remove the directory of the new owner.
  other.m_path.clear();
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  if (m_announce) fmt::print(m_announce, " - removing temporary directory {}\n", m_path);
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

}  // namespace nuvrel::archive
