/*
 * Encrypts or decrypts the blobs of a directory in place, one after another. The walk picks the
 * names, a middle step swaps each result in by rename, and the innermost one streams bytes between
 * two descriptors through the chunked cipher. An original stays untouched until its replacement is
 * complete. The first failure ends the walk: blobs before it are already transformed, those after
 * it are as they were.
 */
#include "archive/blob_walk.h"

#include "archive/chunked.h"
#include "archive/errors.h"
#include "base/files.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvrel::archive {

namespace files = base::files;

namespace {

class FileSource final : public ChunkSource {
 public:
  FileSource(int fd, std::uint64_t size, std::string path) : m_fd(fd), m_size(size), m_path(std::move(path)) {}
  std::uint64_t size() const override { return m_size; }

  // Fills the whole span or fails. The system may return less than asked, so if a 100-byte span
  // gets 60 bytes, the next pass asks for the other 40. Running out of file first is an error,
  // which catches a file that shrank after its size was taken.
  base::Status read(std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const ssize_t n = ::read(m_fd, out.data(), out.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(files::system_error("read", m_path));
      if (n == 0) return base::fail(fmt::format("read {}: unexpected end of file", m_path));
      out = out.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int m_fd;
  std::uint64_t m_size;
  std::string m_path;
};

/// Remembers whether a failure came from writing, which is reported apart
/// from failures to read or decrypt.
class FileSink final : public ChunkSink {
 public:
  FileSink(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  bool failed() const { return m_failed; }

  base::Status write(ByteView bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        m_failed = true;
        return std::unexpected(files::system_error("write", m_path));
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int m_fd;
  std::string m_path;
  bool m_failed = false;
};

// The match is exact, so "a.json" and "a.txt" are left alone while "a.JSON" counts as a blob.
bool is_blob_name(std::string_view name) { return !name.ends_with(".json") && !name.ends_with(".txt"); }

/// Streams `path` through the transform into `part`; the error message is
/// already the one the walk reports.
base::Status transform_into(const std::string& path, const std::string& part, BlobMode mode, ByteView key) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) {
    const auto error = files::system_error("open", path);
    if (in >= 0) ::close(in);
    return fail_with(fmt::format("error processing file {}", path), error);
  }
  // The open fails if anything, even a symbolic link, already has this name; mode 0600 keeps
  // decrypted content to the owner.
  const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    const auto error = files::system_error("open", part);
    ::close(in);
    return fail_with(fmt::format("failed to write file {}", path), error);
  }
  FileSource source(in, static_cast<std::uint64_t>(st.st_size), path);
  FileSink sink(out, part);
  base::Status status = mode == BlobMode::decrypt ? decrypt_chunked(source, key, sink)
                                                  : encrypt_chunked(source, key, sink);
  ::close(in);
  if (!status) {
    ::close(out);
    const char* what = sink.failed() ? "failed to write file" : "error processing file";
    return fail_with(fmt::format("{} {}", what, path), status.error());
  }
  // Some file systems report a failed write only at close, so this result must be known before the
  // part replaces the original.
  if (::close(out) != 0) return fail_with(fmt::format("failed to write file {}", path), files::system_error("close", part));
  return {};
}

base::Status transform_blob(const std::string& dir, const std::string& name, BlobMode mode, ByteView key) {
  const std::string path = dir + "/" + name;
  // A leading dot makes a name no archive entry can have; a fixed short name
  // fits beside entry names of any allowed length (up to 254 bytes), and
  // blobs are transformed one at a time.
  const std::string part = dir + "/.blob.part";
  auto status = transform_into(path, part, mode, key);
  // Both names are in one directory, so the rename replaces the blob in a single step and readers
  // find either the old content or the new.
  if (status && ::rename(part.c_str(), path.c_str()) != 0) {
    status = fail_with(fmt::format("failed to write file {}", path), files::system_error("rename", part));
  }
  // Covers a failed transform and a failed rename alike; a part left behind would make the next
  // exclusive open fail.
  if (!status) ::unlink(part.c_str());
  return status;
}

}  // namespace

base::Status walk_blobs_in_dir(const std::string& dir, BlobMode mode, ByteView key, std::FILE* out) {
  auto names = files::list_files(dir);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    if (!is_blob_name(name)) continue;
    fmt::print(out, " - {} {}\n", mode == BlobMode::decrypt ? "decrypting" : "encrypting", name);
    if (auto ok = transform_blob(dir, name, mode, key); !ok) return ok;
  }
  return {};
}

}  // namespace nuvrel::archive
