#pragma once

#include "base/result.h"
#include "mirror/browser_link.h"
#include "mirror/file_syncer.h"

#include <string>

namespace nuvrel::mirror {

/// One sync of one workspace into the syncer's root: fetch the export
/// (telling the browser app which files the mirror has), apply it in a fixed
/// order (directory renames, file renames, collection directories and their
/// metadata, pages, trash, orphan directories, attachments, plugin files),
/// log the summary and save the state file. Fails, changing nothing, when
/// the export cannot be fetched or read, or trashed/ cannot be made; from
/// then on failures are logged and the sync goes on. The caller keeps syncs
/// of one syncer apart.
base::Status sync_workspace(FileSyncer& syncer, BrowserLink& link, const std::string& workspace_guid,
                            const std::string& workspace_name);

}  // namespace nuvrel::mirror
