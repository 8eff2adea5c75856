#pragma once

#include "base/result.h"
#include "hub/browser_records.h"
#include "hub/tab_answer.h"
#include "protocol/jsonrpc.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

/// How the rest of the hub reaches a connected browser tab.
namespace nuvrel::hub {

class Hub;

/// Sends `request` (its method and raw params; the id is replaced by the next
/// one issued) to the tab registered under `org` and waits up to `timeout`
/// for the answer. Returns the raw answer envelope, which may carry a
/// JSON-RPC error for the caller to interpret.
boost::asio::awaitable<base::Result<std::string>> forward_to_org_with_timeout(
    Hub& hub, const std::string& org, protocol::JsonRpcRequest request, std::chrono::milliseconds timeout);

/// The same, with the answer as the tab's read loop handed it over: callers
/// that read the envelope use the document parsed there instead of parsing
/// the text once more.
boost::asio::awaitable<base::Result<TabAnswer>> forward_to_org_answer(
    Hub& hub, const std::string& org, protocol::JsonRpcRequest request, std::chrono::milliseconds timeout);

/// A "tools/call" request for `tool`; no "arguments" member when empty.
protocol::JsonRpcRequest tool_call_request(const std::string& tool, const boost::json::object& arguments);

/// tools/call on behalf of the hub itself (mirror, blob transfer), with the
/// hub's long time-out.
boost::asio::awaitable<base::Result<std::string>> call_browser_tool(Hub& hub, const std::string& org,
                                                                   const std::string& tool,
                                                                   const boost::json::object& arguments);

/// The text of a successful tool result, or the tool's error. Takes the
/// answer whole so that it is freed once parsed: an attachment's answer is
/// held as text, document and result text, never all three at once.
base::Result<std::string> parse_tool_result_text(std::string raw);

/// The organization's workspaces, in the order its list_workspaces gives them.
boost::asio::awaitable<base::Result<std::vector<WorkspaceInfo>>> discover_workspaces(Hub& hub,
                                                                                    const std::string& org);

/// Snapshots of the registry.
std::vector<std::string> get_connected_orgs(Hub& hub);
/// Per organization: "hostname", "fullUrl" and "orgId".
std::vector<std::map<std::string, std::string>> get_connected_org_details(Hub& hub);
bool is_org_connected(Hub& hub, const std::string& org);

}  // namespace nuvrel::hub
