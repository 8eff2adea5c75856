#pragma once

#include "base/result.h"
#include "mirror/tables.h"

#include <string>
#include <string_view>

namespace nuvrel::mirror {

/// The result of a write that may be left out.
struct WriteOutcome {
  /// False when the file held the bytes already and was left alone.
  bool wrote = false;
  /// What to remember of the file now; an empty digest when its stamp could
  /// not be read after writing (so the next time it is written again).
  WrittenFile file;
};

/// Whether the regular file at `path` still has the size and mtime it had
/// when `file` was taken (one lstat, no read).
bool still_as_written(const std::string& path, const WrittenFile& file);

/// Writes `content` to `path` (a file in the mirror root `root`) whole,
/// its temporary in the root's .nuvrel/tmp, unless
/// `last` says the mirror wrote these very bytes there and the file still
/// has the size and mtime it had then: a file the user edited, replaced or
/// removed is written again. Decides from `last` and one lstat, never by
/// reading the file.
base::Result<WriteOutcome> write_unless_unchanged(const std::string& root, const std::string& path,
                                                  std::string_view content, const WrittenFile* last);

}  // namespace nuvrel::mirror
