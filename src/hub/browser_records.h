#pragma once

#include "base/result.h"
#include "protocol/workspaces.h"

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

using protocol::WorkspaceInfo;
using protocol::parse_workspaces;

}  // namespace nuvrel::hub
