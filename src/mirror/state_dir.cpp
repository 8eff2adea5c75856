/*
 * Sets up the mirror's private directory below a root and routes file writes through its temporary
 * subdirectory. Setup goes from the outer directory inwards and stops at the first failure.
 * Writers try the write first and turn to setup only when a failed write finds no temporary
 * directory, so an ordinary write skips those checks.
 */
#include "mirror/state_dir.h"

#include <fmt/format.h>

#include "base/files.h"

namespace nuvrel::mirror {

namespace fs = base::files;

namespace {

/// `path` as a real directory, made when missing.
base::Status ensure_real_dir(const std::string& path) {
  auto kind = fs::kind_of(path);
  if (kind == fs::Kind::missing) {
    if (auto made = fs::make_dirs(path, 0755); !made) {
      return base::fail(fmt::format("failed to create state directory {}: {}", path, made.error().message));
    }
    // Looks again instead of assuming success, since only a real directory may pass the checks
    // below.
    kind = fs::kind_of(path);
  }
  if (kind == fs::Kind::directory) return {};
  if (kind == fs::Kind::symlink) {
    return base::fail(fmt::format("state directory {} is a symbolic link, not a directory", path));
  }
  return base::fail(fmt::format("state directory {} is not a directory", path));
}

// `write` may run twice, so it must be repeatable.
template <class Write>
base::Status write_via_temp_dir(const std::string& root, Write write) {
  const auto temps = temp_dir(root);
  auto written = write(temps);
  // With the temporary directory in place the failure has another cause, such as a full disk,
  // which setup would not cure.
  if (written || fs::kind_of(temps) == fs::Kind::directory) return written;
  if (auto ready = ensure_state_dir(root); !ready) return ready;
  return write(temps);
}

}  // namespace

std::string state_dir(const std::string& root) { return fs::join(root, ".nuvrel"); }

std::string temp_dir(const std::string& root) { return fs::join(state_dir(root), "tmp"); }

base::Status ensure_state_dir(const std::string& root) {
  // The parent comes first: a look at tmp alone would follow a link standing in for .nuvrel.
  if (auto ok = ensure_real_dir(state_dir(root)); !ok) return ok;
  return ensure_real_dir(temp_dir(root));
}

base::Status ensure_state_subdir(const std::string& root, std::string_view name) {
  if (auto ok = ensure_state_dir(root); !ok) return ok;
  return ensure_real_dir(fs::join(state_dir(root), name));
}

base::Status prepare_state_dir(const std::string& root) {
  if (auto ok = ensure_state_dir(root); !ok) return ok;
  fs::remove_files_in(temp_dir(root));
  return {};
}

base::Status write_mirror_file(const std::string& root, const std::string& path, std::string_view content) {
  return write_via_temp_dir(
      root, [&](const std::string& temps) { return fs::write_file_atomic(path, content, 0644, temps); });
}

base::Status write_mirror_file_once(const std::string& root, const std::string& path,
                                    std::string_view content) {
  return write_via_temp_dir(
      root, [&](const std::string& temps) { return fs::write_file_no_replace(path, content, 0644, temps); });
}

base::Result<std::string> read_state_file(const std::string& root, std::string_view name) {
  const auto dir = state_dir(root);
  // Unlike the writers, reading creates nothing: a missing directory is a failure too.
  if (fs::kind_of(dir) != fs::Kind::directory)
    return base::fail(fmt::format("state directory {} is not a directory", dir));
  return fs::read_regular_file(fs::join(dir, name));
}

}  // namespace nuvrel::mirror
