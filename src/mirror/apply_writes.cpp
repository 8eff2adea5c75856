// The steps that write into the mirror root: collection directories and
// their metadata, pages, attachments, plugin files, and the clean-up of
// directories that are no collections any more. Every file goes through a
// temporary file in .nuvrel/tmp renamed into place, so an interrupted write
// leaves the previous file (or none), never a truncated one, and no stray
// temporary in a collection directory. Plugin and collection files come
// with every answer: one that the mirror wrote with the same bytes and that
// is still as it was left is not written again, so that a mirror nothing
// changes stays still.

#include "base/files.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "mirror/apply_context.h"
#include "mirror/mirror_log.h"
#include "mirror/path_safety.h"
#include "mirror/state_dir.h"
#include "mirror/unchanged_write.h"

#include <set>

namespace nuvrel::mirror {

namespace fs = base::files;

namespace {

/// The directory of a page or plugin file, created when missing; nothing
/// when it lies outside the root.
std::optional<std::string> collection_dir_for(ApplyContext& ctx, const std::string& name) {
  const auto dir = ctx.under_root(name);
  if (!is_path_within_dir(ctx.root(), dir)) return std::nullopt;
  if (!ctx.made_dirs.contains(name) && fs::make_dirs(dir, 0755)) ctx.made_dirs.insert(name);
  return dir;
}

/// Writes `content` at `relative` unless it is there as the mirror left
/// it, and remembers it for the next sync.
base::Result<bool> write_kept(ApplyContext& ctx, const std::string& relative, std::string_view content) {
  const WrittenFile* last = nullptr;
  if (auto it = ctx.written_now.find(relative); it != ctx.written_now.end()) {
    last = &it->second;
  } else if (auto before = ctx.written_before.find(relative); before != ctx.written_before.end()) {
    last = &before->second;
  }
  auto outcome = write_unless_unchanged(ctx.root(), ctx.under_root(relative), content, last);
  if (!outcome) {
    ctx.written_now.erase(relative);
    return std::unexpected(outcome.error());
  }
  if (outcome->file.digest.empty()) {
    ctx.written_now.erase(relative);
  } else {
    ctx.written_now[relative] = std::move(outcome->file);
  }
  return outcome->wrote;
}

void write_collection_meta(ApplyContext& ctx, const CollectionMeta& meta) {
  if (meta.dir_name.empty() || meta.guid.empty()) return;
  const auto dir = ctx.under_root(meta.dir_name);
  if (!is_path_within_dir(ctx.root(), dir) || crosses_symlink(ctx.root(), meta.dir_name)) return;
  base::JsonWriter w;
  w.begin_object().key("guid").string(meta.guid).end_object();
  (void)write_kept(ctx, meta.dir_name + "/.collection.json", w.str());
}

void write_markdown_file(ApplyContext& ctx, const ExportFile& file) {
  auto& log = base::log();
  if (file.collection_dir.empty()) {
    log.printf("[mdmirror] Skipping file with no collection dir: {}", file.filename);
    return;
  }
  if (!is_valid_filename(file.filename)) {
    log.printf("[mdmirror] Skipping file with invalid filename: {}", file.filename);
    return;
  }
  if (!is_valid_filename(file.collection_dir)) {
    log.printf("[mdmirror] Skipping file with invalid collection dir: {}", file.collection_dir);
    return;
  }
  auto dir = collection_dir_for(ctx, file.collection_dir);
  if (!dir) return;
  const auto path = fs::join(*dir, file.filename);
  if (!is_path_within_dir(*dir, path) || crosses_symlink(ctx.root(), file.collection_dir + "/" + file.filename)) {
    log.printf("[mdmirror] Skipping file with unsafe path: {}/{}", file.collection_dir, file.filename);
    return;
  }
  if (auto ok = write_mirror_file(ctx.root(), path, file.content); !ok) {
    log.printf("[mdmirror] Failed to write {}: {}", file.filename, ok.error().message);
    return;
  }
  const auto mtime = fs::mtime_ms(path).value_or(0);
  verbose_log("[mdmirror]   wrote {}/{}", ctx.workspace_name, file.collection_dir + "/" + file.filename);
  ctx.syncer.store_file(ctx.workspace_guid, file.guid,
                        KnownFile{.modified = file.modified,
                                  .filename = file.filename,
                                  .collection_dir = file.collection_dir,
                                  .collection_guid = file.collection_guid,
                                  .content_hash = file.content_hash,
                                  .disk_mtime = mtime});
  ++ctx.counters.written;
}

/// Downloads and writes one attachment; true when it was written.
bool write_attachment(ApplyContext& ctx, const BlobRef& ref, BlobFileTable& table) {
  auto& log = base::log();
  if (!is_valid_filename(ref.filename)) {
    log.printf("[mdmirror] Skipping blob with invalid filename: {}", ref.filename);
    return false;
  }
  const auto files_dir = ctx.under_root("files");
  const auto target = fs::join(files_dir, ref.filename);
  if (!is_path_within_dir(files_dir, target) || crosses_symlink(ctx.root(), "files/" + ref.filename)) {
    log.printf("[mdmirror] Skipping blob with unsafe path: {}", ref.filename);
    return false;
  }
  auto bytes = ctx.link.download_blob(ctx.workspace_guid, ref.guid);
  if (!bytes) {
    log.printf("[mdmirror] Failed to download blob {}: {}", ref.guid, bytes.error().message);
    return false;
  }
  if (auto ok = write_mirror_file(ctx.root(), target, *bytes); !ok) {
    log.printf("[mdmirror] Failed to write blob {}: {}", ref.filename, ok.error().message);
    return false;
  }
  ctx.syncer.add_blob(ctx.workspace_guid, ref.guid);
  if (auto mtime = fs::mtime_ms(target)) table["files/" + ref.filename] = BlobFileEntry{ref.guid, *mtime};
  verbose_log("[mdmirror]   wrote blob {}/{}/{}", ctx.workspace_name, "files", ref.filename);
  return true;
}

void write_plugin_file(ApplyContext& ctx, const ExportFile& file) {
  if (file.collection_dir.empty() || !is_valid_filename(file.collection_dir) || !is_valid_filename(file.filename)) {
    return;
  }
  auto dir = collection_dir_for(ctx, file.collection_dir);
  if (!dir) return;
  const auto path = fs::join(*dir, file.filename);
  if (!is_path_within_dir(*dir, path) || crosses_symlink(ctx.root(), file.collection_dir + "/" + file.filename)) {
    return;
  }
  auto wrote = write_kept(ctx, file.collection_dir + "/" + file.filename, file.content);
  if (!wrote) {
    base::log().printf("[mdmirror] Failed to write plugin file {}/{}: {}", file.collection_dir, file.filename,
                       wrote.error().message);
    return;
  }
  if (*wrote) ++ctx.counters.plugins;
}

}  // namespace

void apply_collections(ApplyContext& ctx) {
  for (const auto& name : ctx.answer.collection_dirs) {
    const auto dir = ctx.under_root(name);
    if (!is_valid_filename(name) || !is_path_within_dir(ctx.root(), dir)) continue;
    if (auto ok = fs::make_dirs(dir, 0755); ok) {
      ctx.made_dirs.insert(name);
    } else if (ctx.link.policy().log_collection_dir_failures) {
      base::log().printf("[mdmirror] Failed to create collection directory {}: {}", name, ok.error().message);
    }
  }
  for (const auto& meta : ctx.answer.collection_meta) write_collection_meta(ctx, meta);
}

void apply_markdown_files(ApplyContext& ctx) {
  for (const auto& file : ctx.answer.files) write_markdown_file(ctx, file);
}

void remove_orphan_dirs(ApplyContext& ctx) {
  std::set<std::string> own(ctx.answer.collection_dirs.begin(), ctx.answer.collection_dirs.end());
  // The root is shared: another workspace's collections are no orphans of
  // this one (an empty one would be removed here and made again by its own
  // sync, every time).
  std::set<std::string> expected = ctx.syncer.other_collection_dirs(ctx.workspace_guid);
  expected.insert(own.begin(), own.end());
  ctx.syncer.set_collection_dirs(ctx.workspace_guid, std::move(own));
  auto entries = fs::list_dir(ctx.root());
  if (!entries) return;
  for (const auto& entry : *entries) {
    // lstat kinds: a link is no directory here, so nothing behind one is
    // listed or removed.
    if (entry.kind != fs::Kind::directory || entry.name == "files" || entry.name == "trashed" ||
        entry.name.starts_with('.') || expected.contains(entry.name)) {
      continue;
    }
    const auto dir = ctx.under_root(entry.name);
    if (!is_path_within_dir(ctx.root(), dir)) continue;
    auto empty = fs::dir_is_empty(dir);
    if (!empty) continue;
    if (!*empty) {
      verbose_log("[mdmirror]   keeping orphan dir {}/{} (not empty)", ctx.workspace_name, entry.name);
      continue;
    }
    if (auto ok = fs::remove_dir(dir); !ok) {
      base::log().printf("[mdmirror] Failed to remove orphan dir {}: {}", entry.name, ok.error().message);
      continue;
    }
    ctx.made_dirs.erase(entry.name);
    verbose_log("[mdmirror]   removed empty orphan dir {}/{}", ctx.workspace_name, entry.name);
  }
}

void apply_attachments(ApplyContext& ctx) {
  // A working copy of the stored table: earlier entries stay, and a newly written attachment
  // replaces the entry under its own file name.
  BlobFileTable table = ctx.syncer.blob_files(ctx.workspace_guid);
  const auto& refs = ctx.answer.blob_refs;
  if (!refs.empty()) {
    // Without files/ no attachment could be written, so the whole loop is skipped with one log
    // line instead of a download and a failed write for each.
    if (auto ok = fs::make_dirs(ctx.under_root("files"), 0755); !ok) {
      base::log().printf("[mdmirror] Failed to create files directory: {}", ok.error().message);
    } else {
      for (const auto& ref : refs) {
        // Known attachments are told by guid, not by file name, so a second reference to a guid
        // just written is skipped too.
        if (ctx.syncer.has_blob(ctx.workspace_guid, ref.guid)) continue;
        if (write_attachment(ctx, ref, table)) ++ctx.counters.blobs;
      }
    }
  }
  // Stored on each path through the method; with no references or no files/ directory this puts
  // back the table as it was loaded.
  ctx.syncer.set_blob_files(ctx.workspace_guid, std::move(table));
}

void apply_plugin_files(ApplyContext& ctx) {
  for (const auto& file : ctx.answer.plugin_files) write_plugin_file(ctx, file);
  ctx.syncer.set_written(ctx.workspace_guid, std::move(ctx.written_now));
}

}  // namespace nuvrel::mirror
