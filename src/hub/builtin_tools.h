#pragma once

#include "hub/beast_types.h"
#include "protocol/mcp.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

/// The three tools the hub answers itself.
namespace nuvrel::hub {

class Hub;

/// Their descriptors, in the order tools/list shows them first.
const std::vector<protocol::Tool>& builtin_tools();

/// Whether `name` is one of the three.
bool is_builtin_tool(const std::string& name);

/// The answer of a built-in tool (`name` must be one). The arguments are
/// ignored by all three. `fetch_markdown_files` waits for a mirror run, so
/// this suspends rather than blocks.
asio::awaitable<protocol::ToolCallResult> handle_builtin_tool_call(Hub& hub, const std::string& name);

/// The connected organizations as an indented JSON list of objects with
/// fullUrl, hostname and orgId ("[]" when none is connected).
std::string connected_orgs_json(Hub& hub);

}  // namespace nuvrel::hub
