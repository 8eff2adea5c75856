// Renames and trash moves: the steps that move files the mirror wrote before.

#include "base/files.h"
#include "base/log.h"
#include "mirror/apply_context.h"
#include "mirror/guid_lookup.h"
#include "mirror/mirror_log.h"
#include "mirror/path_safety.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

namespace nuvrel::mirror {

namespace fs = base::files;

namespace {

/// A failed rename whose source is gone is no news: the browser app only
/// knows what the mirror once wrote.
bool source_vanished(const std::string& source) { return fs::kind_of(source) == fs::Kind::missing; }

// Both names are checked before the disk is touched: an invalid name drops the entry silently,
// while a path leading out of the root is logged. Only after the rename has failed is the source
// looked up, to tell a vanished directory from a real error.
void rename_dir(ApplyContext& ctx, const RenameEntry& r) {
  if (!is_valid_filename(r.from) || !is_valid_filename(r.to)) return;
  const auto source = ctx.under_root(r.from);
  const auto target = ctx.under_root(r.to);
  if (!is_path_within_dir(ctx.root(), source) || !is_path_within_dir(ctx.root(), target)) {
    base::log().printf("[mdmirror] Skipping dir rename with unsafe path: {} → {}", r.from, r.to);
    return;
  }
  if (auto ok = fs::rename_path(source, target); !ok) {
    if (!source_vanished(source)) {
      base::log().printf("[mdmirror] Failed to rename dir {} → {}: {}", r.from, r.to, ok.error().message);
    }
    return;
  }
  verbose_log("[mdmirror]   renamed dir {}/{} → {}", ctx.workspace_name, r.from, r.to);
  ++ctx.counters.renamed;
}

struct SplitPath {
  std::string dir;
  std::string file;
};

/// "<dir>/<file>" split at its first slash, both parts valid names.
std::optional<SplitPath> split_collection_path(const std::string& path) {
  // "Notes/a.md" gives dir "Notes" and file "a.md". A path without a slash gives nothing, so
  // rename_file passes over an entry that names a file directly in the root.
  const auto slash = path.find('/');
  if (slash == std::string::npos) return std::nullopt;
  SplitPath out{path.substr(0, slash), path.substr(slash + 1)};
  if (!is_valid_filename(out.dir) || !is_valid_filename(out.file)) return std::nullopt;
  return out;
}

void rename_file(ApplyContext& ctx, const RenameEntry& r) {
  if (!has_mirrored_extension(r.from) || !has_mirrored_extension(r.to)) return;
  auto from = split_collection_path(r.from);
  auto to = split_collection_path(r.to);
  if (!from || !to) return;
  const auto source = ctx.under_root(from->dir + "/" + from->file);
  const auto target = ctx.under_root(to->dir + "/" + to->file);
  // These tests come before the target directory is made, so a refused entry leaves no new
  // directory behind.
  if (!is_path_within_dir(ctx.root(), source) || !is_path_within_dir(ctx.root(), target) ||
      crosses_symlink(ctx.root(), from->dir) || crosses_symlink(ctx.root(), to->dir)) {
    base::log().printf("[mdmirror] Skipping file rename with unsafe path: {} → {}", r.from, r.to);
    return;
  }
  (void)fs::make_dirs(ctx.under_root(to->dir), 0755);
  // The result of making the target directory was dropped: if the directory is still missing, this
  // rename fails and the failure is reported here.
  if (auto ok = fs::rename_path(source, target); !ok) {
    if (!source_vanished(source)) {
      base::log().printf("[mdmirror] Failed to rename file {} → {}: {}", r.from, r.to, ok.error().message);
    }
    return;
  }
  verbose_log("[mdmirror]   renamed file {}/{} → {}", ctx.workspace_name, r.from, r.to);
  ++ctx.counters.renamed;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// Moves `source` into `trashed` under `name`, or under
/// "<stem>.conflict-<ms><ext>" when that is taken; an existing file is never
/// replaced (a taken conflict name moves on to the next number).
base::Status move_to_trash(const std::string& source, const std::string& trashed, const std::string& name) {
  std::string target = fs::join(trashed, name);
  if (!fs::path_exists(target)) {
    auto ok = fs::rename_no_replace(source, target);
    // A failure with the target still absent has some other cause, so it goes back to the caller.
    // If the target exists now, something took the name after the test above, and a conflict name
    // is tried instead.
    if (ok || !fs::path_exists(target)) return ok;
  }
  const auto ext = std::string(file_extension(name));
  // With the extension ".md", "note.md" has the stem "note" and becomes "note.conflict-5000.md" at
  // stamp 5000.
  const auto stem = name.substr(0, name.size() - ext.size());
  std::int64_t stamp = now_ms();
  // The clock is read once and the stamp then counts up with the attempts, so a start at 5000
  // tries 5000 to 5999 before giving up.
  for (int attempt = 0; attempt < 1000; ++attempt, ++stamp) {
    target = fs::join(trashed, fmt::format("{}.conflict-{}{}", stem, stamp, ext));
    if (fs::path_exists(target)) continue;
    auto ok = fs::rename_no_replace(source, target);
    if (ok || !fs::path_exists(target)) return ok;
  }
  return base::fail("no free conflict name in trashed for " + name);
}

// The stored table gives the path when it knows the guid; otherwise the collection directories are
// searched. When neither finds a file, the record is forgotten and nothing moves. After a failed
// move the record stays, so its stored path can still be looked up.
void trash_record(ApplyContext& ctx, const std::string& guid) {
  std::string relative;  // of the file, from the root
  std::string name;
  if (auto known = ctx.syncer.find_file(ctx.workspace_guid, guid); known && !known->filename.empty()) {
    name = known->filename;
    relative = known->collection_dir.empty() ? name : known->collection_dir + "/" + name;
  } else {
    relative = find_file_by_guid_in_collections(ctx.root(), guid);
    if (relative.empty()) {
      ctx.syncer.forget_file(ctx.workspace_guid, guid);
      return;
    }
    // Without a slash, find returns npos, and adding 1 wraps to 0, so the whole string is the
    // name.
    name = relative.substr(relative.find('/') + 1);
  }
  if (!has_mirrored_extension(name)) return;
  const auto source = ctx.under_root(relative);
  const auto trashed = ctx.under_root("trashed");
  // A file directly in the root has no directory part; then only "trashed" is tested for links.
  const auto slash = relative.rfind('/');
  const bool linked = crosses_symlink(ctx.root(), "trashed") ||
                      (slash != std::string::npos && crosses_symlink(ctx.root(), relative.substr(0, slash)));
  // The destination is measured against trashed, not the root, so a name leading from there into a
  // collection is refused too.
  if (!is_path_within_dir(ctx.root(), source) || !is_path_within_dir(trashed, fs::join(trashed, name)) || linked) {
    base::log().printf("[mdmirror] Skipping trash with unsafe path: {}", name);
    return;
  }
  if (source_vanished(source)) return;
  if (auto ok = move_to_trash(source, trashed, name); !ok) {
    // Asked again because the source may have gone between the test above and the move.
    if (!source_vanished(source)) {
      base::log().printf("[mdmirror] Failed to move {} to trashed: {}", name, ok.error().message);
    }
    return;
  }
  verbose_log("[mdmirror]   trashed {}/{}", ctx.workspace_name, name);
  ctx.syncer.forget_file(ctx.workspace_guid, guid);
  ++ctx.counters.trashed;
}

}  // namespace

// The order matters to file entries, whose paths are resolved after the directories have moved:
// once A is renamed to B, a.md is found as B/a.md and no longer as A/a.md.
void apply_renames(ApplyContext& ctx) {
  for (const auto& r : ctx.answer.rename_collection_dirs) rename_dir(ctx, r);
  for (const auto& r : ctx.answer.rename_files) rename_file(ctx, r);
}

void apply_trash(ApplyContext& ctx) {
  for (const auto& guid : ctx.answer.trash) trash_record(ctx, guid);
}

}  // namespace nuvrel::mirror
