#pragma once

#include "base/result.h"
#include "protocol/mcp.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <string>
#include <vector>

/// Who answers a tools/call: the hub itself for its built-in tools, every
/// organization for a broadcast tool, otherwise one organization chosen
/// from the call's `organization` and `workspace` arguments. Routing
/// failures are tool results with isError; only an answer that cannot be
/// read is an error (which the endpoint turns into -32603).
namespace nuvrel::hub {

class Hub;

/// Tools asked of every organization when the call names none.
bool is_broadcast_tool(const std::string& name);

boost::asio::awaitable<base::Result<protocol::ToolCallResult>> handle_tool_call(
    Hub& hub, const std::string& name, const boost::json::object& arguments);

/// Forwards the call to `org` and reads its answer.
boost::asio::awaitable<base::Result<protocol::ToolCallResult>> handle_single_org_tool_call(
    Hub& hub, const std::string& name, const boost::json::object& arguments, const std::string& org);

/// The organization a call goes to. `organization` and `workspace` are the
/// call's string arguments ("" when absent or not strings).
boost::asio::awaitable<base::Result<std::string>> resolve_target_org(Hub& hub, const std::string& organization,
                                                                    const std::string& workspace);

/// The organization whose workspace list holds `workspace` (GUID exactly, or
/// name in any letter case), or "" when none does or fewer than two are
/// connected. Asks all organizations at once and returns at the first match.
boost::asio::awaitable<std::string> resolve_org_from_workspace(Hub& hub, const std::string& workspace);

/// Asks every connected organization and merges their list_workspaces answers.
/// With one organization connected, its own answer is returned unmerged.
boost::asio::awaitable<base::Result<protocol::ToolCallResult>> handle_broadcast_tool_call(
    Hub& hub, const std::string& name, const boost::json::object& arguments);

/// "[a b c]": how messages show a list of organization keys.
std::string key_list(const std::vector<std::string>& keys);

}  // namespace nuvrel::hub
