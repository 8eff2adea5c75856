#pragma once

#include "base/result.h"
#include "mirror/browser_link.h"
#include "mirror/file_syncer.h"
#include "protocol/workspaces.h"

#include <string>
#include <vector>

/// Syncs of more than one workspace: the loop both mirrors share, and the
/// hub's run over one organization.
namespace nuvrel::mirror {

/// Syncs each workspace in order, logging each failure ("access" and
/// "disabled" refusals only with --verbose) and going on with the next,
/// until the interrupt the thread obeys is raised. Returns how many synced.
int sync_each_workspace(FileSyncer& syncer, BrowserLink& link, const std::vector<protocol::WorkspaceInfo>& workspaces);

/// One run over every workspace of the organization `key`, holding the
/// syncer's run lock so that runs never overlap. Fails only when the
/// workspaces cannot be listed; single workspaces' failures are logged.
base::Status sync_organization(FileSyncer& syncer, BrowserLink& link, const std::string& key);

}  // namespace nuvrel::mirror
