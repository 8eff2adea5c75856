#pragma once

#include "base/result.h"
#include "mirror/tables.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The state file .nuvrel/state.json: the tables of the workspace synced
/// last, so that a restart neither rewrites nor downloads again what is on
/// disk already.
namespace nuvrel::mirror {

/// The state file's text: tab-indented, members in fixed order, maps in
/// byte order of keys, no final line feed. `last_sync` is RFC 3339 in UTC.
std::string sidecar_json(std::string_view org, std::string_view workspace, std::string_view last_sync,
                         const WorkspaceTables& tables, const std::vector<CollectionMeta>& collections);

/// Writes the state file (replacing it whole, so an interrupted write leaves
/// the previous one) and creates .nuvrel/.gitignore once.
base::Status write_sidecar(const std::string& root, std::string_view org, std::string_view workspace,
                           const WorkspaceTables& tables, const std::vector<CollectionMeta>& collections);

struct LoadedSidecar {
  std::string workspace;
  WorkspaceTables tables;
};

/// The restored tables, or nothing when there is no usable state file (none,
/// unreadable, undecodable, no workspace, no records).
std::optional<LoadedSidecar> load_sidecar(const std::string& root);

}  // namespace nuvrel::mirror
