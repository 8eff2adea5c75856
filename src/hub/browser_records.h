#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

/// The records of the tab protocol that are not JSON-RPC.
namespace nuvrel::hub {

/// The first message a tab sends.
struct BrowserHello {
  std::string type;
  std::string hostname;
  std::string full_url;
  std::string org_id;

  /// A hello registers only with type "hello" and a full URL.
  bool valid() const { return type == "hello" && !full_url.empty(); }
};

base::Result<BrowserHello> parse_hello(std::string_view text);

/// One workspace of one organization.
struct WorkspaceInfo {
  std::string guid;
  std::string name;
};

/// Reads the `workspaces` array (of `guid` and `name`) of list_workspaces'
/// result text; other members are ignored.
base::Result<std::vector<WorkspaceInfo>> parse_workspaces(std::string_view text);

}  // namespace nuvrel::hub
