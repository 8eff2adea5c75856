#pragma once

#include "protocol/mcp.h"

#include <optional>
#include <string>
#include <vector>

/// The three tools the hub answers itself.
namespace nuvrel::hub {

class Hub;

/// Their descriptors, in the order tools/list shows them first.
const std::vector<protocol::Tool>& builtin_tools();

/// The answer of a built-in tool, or nothing when `name` is not one.
/// The arguments are ignored by all three.
std::optional<protocol::ToolCallResult> handle_builtin_tool_call(Hub& hub, const std::string& name);

/// The connected organizations as an indented JSON list of objects with
/// fullUrl, hostname and orgId ("[]" when none is connected).
std::string connected_orgs_json(Hub& hub);

}  // namespace nuvrel::hub
