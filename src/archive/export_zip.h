#pragma once

#include "base/result.h"

#include <cstdio>
#include <string>
#include <string_view>

/// Reading and writing the flat ZIP container of an export archive.
namespace nuvrel::archive {

/// zlib's usual trade-off; libzip would take its level 0 to mean 9.
inline constexpr int k_deflate_level = 6;

/// Entry names an archive may hold: "README.txt", or letters and digits with
/// at most the extension ".json", 4 to 254 bytes long. This keeps every
/// extracted file directly inside the extraction directory.
bool is_valid_export_filename(std::string_view name);

/// Writes every entry of the ZIP at `zip_path` as a new file (mode 0600,
/// created exclusively) in `dir`, in archive order, printing
/// " - extracting <name>" for each.
base::Status extract_export_zip(const std::string& dir, const std::string& zip_path,
                                std::FILE* out = stdout);

/// Writes the regular files of `dir` into a new ZIP at `zip_path`, in byte
/// order of their names, compressed with Deflate at k_deflate_level. Entry
/// times are the files' modification times in UTC, also stored in an
/// extended-timestamp field, so they do not depend on the time zone. Refuses
/// an existing `zip_path`; on failure nothing is left at `zip_path`.
base::Status zip_export_files(const std::string& dir, const std::string& zip_path);

}  // namespace nuvrel::archive
