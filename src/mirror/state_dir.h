#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

/// The mirror's own directory in the root, `.nuvrel`: the state file, its
/// .gitignore, and the temporaries of every file the mirror writes. It is
/// only ever used as a real directory, never through a symbolic link, so
/// nothing the mirror keeps or writes lands outside the root.
namespace nuvrel::mirror {

/// ROOT/.nuvrel
std::string state_dir(const std::string& root);

/// ROOT/.nuvrel/tmp: where every file the mirror writes is put together
/// before it is renamed into place. Everything in it belongs to the mirror,
/// so a temporary left by a killed process is cleared at the next start, and
/// none ever lies in a collection directory.
std::string temp_dir(const std::string& root);

/// Makes sure .nuvrel and .nuvrel/tmp are directories, creating what is
/// missing (0755). Refuses a symbolic link or anything else in their place:
/// "state directory <path> is a symbolic link, not a directory", "state
/// directory <path> is not a directory", or "failed to create state
/// directory <path>: <cause>".
base::Status ensure_state_dir(const std::string& root);

/// ensure_state_dir, then ROOT/.nuvrel/<name> the same way (for the
/// mirror's own subdirectories such as the workspaces' states).
base::Status ensure_state_subdir(const std::string& root, std::string_view name);

/// At start-up: ensure_state_dir, then removes the temporaries a killed
/// process left in .nuvrel/tmp.
base::Status prepare_state_dir(const std::string& root);

/// Replaces `path` (a file in the root) whole, its temporary in
/// .nuvrel/tmp; when that directory has gone (removed by hand while the
/// mirror runs), it is made again first.
base::Status write_mirror_file(const std::string& root, const std::string& path, std::string_view content);

/// Like write_mirror_file, but leaves an existing `path` untouched and fails.
base::Status write_mirror_file_once(const std::string& root, const std::string& path,
                                    std::string_view content);

/// The content of `name` in .nuvrel, when .nuvrel is a directory and `name`
/// a regular file, neither reached through a symbolic link.
base::Result<std::string> read_state_file(const std::string& root, std::string_view name);

}  // namespace nuvrel::mirror
