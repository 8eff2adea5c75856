/*
 * Runs workspace syncs one after another on the calling thread and sorts the outcomes into a
 * count, a verbose log line or an ordinary one. The organization run lists the workspaces through
 * the link and hands them to the same loop, where one failure does not stop the rest.
 */
#include "mirror/sync_all.h"

#include "base/http_client.h"
#include "base/log.h"
#include "mirror/mirror_log.h"
#include "mirror/sync_workspace.h"

#include <mutex>

namespace nuvrel::mirror {

namespace {

// Goes by the error's wording, case-sensitively, so rewording such a message changes how it is
// logged.
bool is_refusal(const std::string& message) {
  return message.find("access") != std::string::npos || message.find("disabled") != std::string::npos;
}

}  // namespace

int sync_each_workspace(FileSyncer& syncer, BrowserLink& link, const std::vector<protocol::WorkspaceInfo>& workspaces) {
  int synced = 0;
  for (const auto& ws : workspaces) {
    // Ctrl-C in the shell ends the run here, not with a failure per workspace.
    if (base::interrupted()) break;
    auto ok = sync_workspace(syncer, link, ws.guid, ws.name);
    // A sync the interrupt overtakes is neither counted nor logged, even if it succeeded.
    if (base::interrupted()) break;
    if (ok) {
      ++synced;
    } else if (is_refusal(ok.error().message)) {
      verbose_log("[mdmirror] Skipping workspace {} ({}): {}", ws.name, ws.guid, ok.error().message);
    } else {
      base::log().printf("[mdmirror] Error syncing workspace {} ({}): {}", ws.name, ws.guid, ok.error().message);
    }
  }
  return synced;
}

base::Status sync_organization(FileSyncer& syncer, BrowserLink& link, const std::string& key) {
  // Locked before listing, so the list does not age while another run finishes.
  std::lock_guard run(syncer.sync_mutex());
  auto workspaces = link.list_workspaces();
  if (!workspaces) return base::fail("failed to discover workspaces: " + workspaces.error().message);
  verbose_log("[mdmirror] Discovered {} workspace(s) for {}", workspaces->size(), key);
  sync_each_workspace(syncer, link, *workspaces);
  return {};
}

}  // namespace nuvrel::mirror
