#pragma once

#include "base/files.h"
#include "mirror/browser_link.h"
#include "mirror/export_result.h"
#include "mirror/file_syncer.h"

#include <set>
#include <string>

namespace nuvrel::mirror {

/// What the steps of one sync count.
struct SyncCounters {
  int written = 0;
  int trashed = 0;
  int renamed = 0;
  int blobs = 0;
  int plugins = 0;

  bool any() const { return written + trashed + renamed + blobs + plugins > 0; }
};

/// One export answer being applied to the mirror root. From here on no
/// failure ends the sync: each is logged (or passed over) and the step goes
/// on with its next entry.
struct ApplyContext {
  FileSyncer& syncer;
  BrowserLink& link;
  const ExportResult& answer;
  std::string workspace_guid;
  std::string workspace_name;
  SyncCounters counters{};
  /// The plugin and collection files as the previous sync left them, and
  /// as this one leaves them (only what this answer still names).
  WrittenTable written_before = syncer.written(workspace_guid);
  WrittenTable written_now{};
  /// Collection directories made (or found) in this sync, so that the
  /// pages that follow need no mkdir of their own.
  std::set<std::string> made_dirs{};

  const std::string& root() const { return syncer.dir(); }
  /// `relative` ("/"-separated, as stored) below the root, in this system's spelling.
  std::string under_root(const std::string& relative) const { return base::files::join(root(), relative); }
};

/// Directory renames, then file renames.
void apply_renames(ApplyContext& ctx);
/// Collection directories, then their .collection.json (each left alone
/// when it holds its bytes already).
void apply_collections(ApplyContext& ctx);
/// The gathered markdown files.
void apply_markdown_files(ApplyContext& ctx);
/// Moves trashed records' files to trashed/ (`trashed/` exists already).
void apply_trash(ApplyContext& ctx);
/// Removes empty directories that are no longer collections.
void remove_orphan_dirs(ApplyContext& ctx);
/// Downloads the attachments not known yet.
void apply_attachments(ApplyContext& ctx);
/// Writes the plugin files that changed (in the answer or on disk), then
/// keeps what was written for the next sync.
void apply_plugin_files(ApplyContext& ctx);

}  // namespace nuvrel::mirror
