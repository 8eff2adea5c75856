#pragma once

#include "base/files.h"

#include <string>
#include <string_view>

/// Every name the mirror writes comes from the browser app; these checks
/// stand between those names and the disk.
namespace nuvrel::mirror {

/// Whether `name` may be one path element (file or directory) in the mirror
/// root: not empty, no "..", no slash or backslash, no leading dot, no
/// trailing dot or space, no control character or any of "*:<>?|, and not a
/// device name reserved on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
/// COM and LPT with ¹ ² ³, CONIN$, CONOUT$, in any case, before the first dot
/// and its spaces). The same rules hold on
/// every system, so a mirror can be copied to any of them.
bool is_valid_filename(std::string_view name);

/// Whether `path` lies strictly inside `dir`, compared after lexical
/// cleaning in this system's style, byte for byte; `dir` itself is not
/// inside itself. On Windows, a backslash separates as "/" does, and a path whose
/// elements below `dir` hold a colon (a drive or an alternate data stream)
/// or end in a dot or a space (which Windows drops, so the entry opened
/// would not be the one compared) is not inside.
bool is_path_within_dir(std::string_view dir, std::string_view path);

/// The same in a given style, so that both are tested on every system.
bool is_path_within_dir(std::string_view dir, std::string_view path, base::files::PathStyle style);

/// From the last dot to the end, unless a slash or backslash follows it;
/// "" when there is none.
std::string_view file_extension(std::string_view name);

/// ".md", ".js", ".css" or ".json", exactly (case counts).
bool has_mirrored_extension(std::string_view name);

/// Whether some entry on the way from `root` (exclusive) to `root`/`relative`
/// (inclusive; `relative` separated by "/", or this system's separator) is a
/// symbolic link. Writing through one could land outside the root, so the
/// mirror never does.
bool crosses_symlink(const std::string& root, std::string_view relative);

}  // namespace nuvrel::mirror
