#pragma once

#include <string>
#include <string_view>

/// Every name the mirror writes comes from the browser app; these checks
/// stand between those names and the disk.
namespace nuvrel::mirror {

/// Whether `name` may be one path element (file or directory) in the mirror
/// root: not empty, no "..", no slash or backslash, no leading dot, no
/// trailing dot or space, no control character or any of "*:<>?|, and not a
/// device name reserved on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in
/// any case, before the first dot).
bool is_valid_filename(std::string_view name);

/// Whether `path` lies strictly inside `dir`, compared after lexical
/// cleaning, byte for byte; `dir` itself is not inside itself.
bool is_path_within_dir(std::string_view dir, std::string_view path);

/// From the last dot to the end, unless a slash or backslash follows it;
/// "" when there is none.
std::string_view file_extension(std::string_view name);

/// ".md", ".js", ".css" or ".json", exactly (case counts).
bool has_mirrored_extension(std::string_view name);

/// Whether some entry on the way from `root` (exclusive) to `root`/`relative`
/// (inclusive) is a symbolic link. Writing through one could land outside
/// the root, so the mirror never does.
bool crosses_symlink(const std::string& root, std::string_view relative);

}  // namespace nuvrel::mirror
