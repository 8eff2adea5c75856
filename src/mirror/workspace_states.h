#pragma once

#include "base/result.h"
#include "mirror/tables.h"
#include "mirror/unchanged_write.h"

#include <string>
#include <string_view>
#include <vector>

/// One state file per synced workspace, below .nuvrel/workspaces/, beside
/// the state file of the workspace synced last: after a restart every
/// workspace resumes with what it had (its known files as they were offered,
/// its attachments, the digests of the plugin and collection files written),
/// not only the one synced last.
namespace nuvrel::mirror {

/// ROOT/.nuvrel/workspaces/<digest of the GUID>.json: a name of fixed length
/// and safe characters whatever the GUID holds.
std::string workspace_state_path(const std::string& root, std::string_view workspace);

/// The file's text: compact JSON, maps in byte order of keys, so that the
/// same tables always give the same bytes.
std::string workspace_state_json(std::string_view workspace, const WorkspaceTables& tables);

/// Writes the workspace's state file whole (temporary file and rename, so an
/// interrupted write leaves the previous one), or leaves it alone when it
/// holds these bytes already (`last`: what was written or read there).
base::Result<WriteOutcome> write_workspace_state(const std::string& root, std::string_view workspace,
                                                 const WorkspaceTables& tables, const WrittenFile* last);

struct LoadedWorkspaceState {
  std::string workspace;
  WorkspaceTables tables;
  /// The state file as read, so that an unchanged one is not written again.
  WrittenFile file;
};

/// Every usable state file, in name order. A file that is no regular file,
/// cannot be read or decoded, names no workspace or lies under another
/// workspace's name is passed over (its workspace then starts as the
/// main state file or an empty table has it).
std::vector<LoadedWorkspaceState> load_workspace_states(const std::string& root);

}  // namespace nuvrel::mirror
