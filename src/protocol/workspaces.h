#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

/// The answer of the browser tool list_workspaces, which the hub's routing,
/// its broadcasts and both kinds of mirror read.
namespace nuvrel::protocol {

/// One workspace of one organization.
struct WorkspaceInfo {
  std::string guid;
  std::string name;
};

/// Reads the `workspaces` array (of `guid` and `name`) of list_workspaces'
/// result text; other members are ignored.
base::Result<std::vector<WorkspaceInfo>> parse_workspaces(std::string_view text);

}  // namespace nuvrel::protocol
