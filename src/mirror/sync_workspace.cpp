#include "mirror/sync_workspace.h"

#include "base/files.h"
#include "base/log.h"
#include "mirror/apply_context.h"
#include "mirror/export_fetch.h"
#include "mirror/mirror_log.h"
#include "mirror/sidecar.h"
#include "mirror/unchanged_write.h"
#include "mirror/workspace_states.h"

namespace nuvrel::mirror {

namespace {

void log_summary(const ApplyContext& ctx) {
  const auto& c = ctx.counters;
  if (c.any()) {
    base::log().printf("[mdmirror] {}: wrote {} files, trashed {}, renamed {}, blobs {}, plugins {} ({} total records)",
                       ctx.workspace_name, c.written, c.trashed, c.renamed, c.blobs, c.plugins,
                       ctx.answer.total_records);
  } else {
    verbose_log("[mdmirror] {}: no changes ({} total records)", ctx.workspace_name, ctx.answer.total_records);
  }
}

/// The workspace's own state file, unless it holds these tables already
/// (nothing changed them since it was written or read, and it is still as
/// it was left): then it is not even put together.
void save_own_state(ApplyContext& ctx, const WorkspaceTables& tables, std::uint64_t revision) {
  const auto& ws = ctx.workspace_guid;
  const auto saved = ctx.syncer.saved_state(ws);
  if (saved && saved->revision == revision && still_as_written(workspace_state_path(ctx.root(), ws), saved->file)) {
    return;
  }
  auto written = write_workspace_state(ctx.root(), ws, tables, saved ? &saved->file : nullptr);
  if (!written) {
    base::log().printf("[mdmirror] Failed to write state of workspace {}: {}", ws, written.error().message);
    return;
  }
  ctx.syncer.set_saved_state(ws, {std::move(written->file), revision});
}

/// The workspace's own state first, then the main state file, so that a
/// stop between the two leaves the workspace's own file the newer one (the
/// one a restart prefers).
void save_state(ApplyContext& ctx) {
  const auto revision = ctx.syncer.revision(ctx.workspace_guid);
  const auto tables = ctx.syncer.tables(ctx.workspace_guid);
  save_own_state(ctx, tables, revision);
  const auto org = ctx.link.org_id();
  if (auto ok = write_sidecar(ctx.root(), org, ctx.workspace_guid, tables, ctx.answer.collection_meta); !ok) {
    base::log().printf("[mdmirror] Failed to write sidecar: {}", ok.error().message);
  }
}

}  // namespace

base::Status sync_workspace(FileSyncer& syncer, BrowserLink& link, const std::string& workspace_guid,
                            const std::string& workspace_name) {
  const auto known = known_files_argument(syncer.files(workspace_guid));
  verbose_log("[mdmirror] Syncing workspace {} ({}) ({} known files)", workspace_name, workspace_guid, known.size());

  auto answer = fetch_export(link, known, workspace_guid, workspace_name);
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) return {};

  if (auto ok = base::files::make_dirs(base::files::join(syncer.dir(), "trashed"), 0755); !ok) {
    return base::fail("failed to create trashed directory: " + ok.error().message);
  }
  ApplyContext ctx{syncer, link, **answer, workspace_guid, workspace_name};
  apply_renames(ctx);
  apply_collections(ctx);
  apply_markdown_files(ctx);
  apply_trash(ctx);
  remove_orphan_dirs(ctx);
  apply_attachments(ctx);
  apply_plugin_files(ctx);
  log_summary(ctx);
  save_state(ctx);
  return {};
}

}  // namespace nuvrel::mirror
