/*
 * Skips a whole-file write when both the digest of the new content and the file's current stamp
 * match what was remembered of the last write.
 */
#include "mirror/unchanged_write.h"

#include "base/digest.h"
#include "base/files.h"
#include "mirror/state_dir.h"

namespace nuvrel::mirror {

namespace fs = base::files;

bool still_as_written(const std::string& path, const WrittenFile& file) {
  const auto stamp = fs::stamp_of(path);
  // Both values must match; a path whose stamp cannot be had counts as changed, which leads the
  // caller to write.
  return stamp && stamp->size == file.size && stamp->mtime_ns == file.mtime_ns;
}

base::Result<WriteOutcome> write_unless_unchanged(const std::string& root, const std::string& path,
                                                  std::string_view content, const WrittenFile* last) {
  auto digest = base::digest_hex(content);
  if (last != nullptr && last->digest == digest && still_as_written(path, *last)) return WriteOutcome{false, *last};
  if (auto ok = write_mirror_file(root, path, content); !ok) return std::unexpected(ok.error());
  WriteOutcome out{true, {}};
  if (const auto stamp = fs::stamp_of(path)) out.file = WrittenFile{std::move(digest), stamp->size, stamp->mtime_ns};
  return out;
}

}  // namespace nuvrel::mirror
