#include "archive/blob_walk.h"

#include "archive/chunked.h"
#include "archive/errors.h"
#include "base/files.h"

#include <fmt/format.h>


namespace nuvrel::archive {

namespace files = base::files;

namespace {

class FileSource final : public ChunkSource {
 public:
  FileSource(files::File& file, std::string path) : m_file(file), m_path(std::move(path)) {}
  std::uint64_t size() const override { return m_file.size(); }

  base::Status read(std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      auto n = m_file.read_some(out.data(), out.size());
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return base::fail(fmt::format("read {}: unexpected end of file", m_path));
      out = out.subspan(*n);
    }
    return {};
  }

 private:
  files::File& m_file;
  std::string m_path;
};

/// Remembers whether a failure came from writing, which is reported apart
/// from failures to read or decrypt.
class FileSink final : public ChunkSink {
 public:
  explicit FileSink(files::File& file) : m_file(file) {}
  bool failed() const { return m_failed; }

  base::Status write(ByteView bytes) override {
    auto status = m_file.write_all({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!status) m_failed = true;
    return status;
  }

 private:
  files::File& m_file;
  bool m_failed = false;
};

// The match is exact, so "a.json" and "a.txt" are left alone while "a.JSON" counts as a blob.
bool is_blob_name(std::string_view name) { return !name.ends_with(".json") && !name.ends_with(".txt"); }

/// Streams `path` through the transform into `part`; the error message is
/// already the one the walk reports.
base::Status transform_into(const std::string& path, const std::string& part, BlobMode mode, ByteView key) {
  auto in = files::File::open_read(path);
  if (!in) return fail_with(fmt::format("error processing file {}", path), in.error());
  auto out = files::File::create_private(part);
  if (!out) return fail_with(fmt::format("failed to write file {}", path), out.error());
  FileSource source(*in, path);
  FileSink sink(*out);
  base::Status status = mode == BlobMode::decrypt ? decrypt_chunked(source, key, sink)
                                                  : encrypt_chunked(source, key, sink);
  if (!status) {
    const char* what = sink.failed() ? "failed to write file" : "error processing file";
    return fail_with(fmt::format("{} {}", what, path), status.error());
  }
  if (auto closed = out->close(); !closed) return fail_with(fmt::format("failed to write file {}", path), closed.error());
  return {};
}

base::Status transform_blob(const std::string& dir, const std::string& name, BlobMode mode, ByteView key) {
  const std::string path = files::join(dir, name);
  // A leading dot makes a name no archive entry can have; a fixed short name
  // fits beside entry names of any allowed length (up to 254 bytes), and
  // blobs are transformed one at a time.
  const std::string part = files::join(dir, ".blob.part");
  auto status = transform_into(path, part, mode, key);
  if (status) {
    if (auto moved = files::rename_path(part, path); !moved) {
      status = fail_with(fmt::format("failed to write file {}", path), moved.error());
    }
  }
  if (!status) files::remove_quietly(part);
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
