#pragma once

#include "hub/http_types.h"
#include "protocol/mcp.h"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

/// Where attachment transfer joins the hub: its two HTTP routes on the MCP
/// listener, and the interception of upload_file / download_file calls once
/// routing has chosen their organization.
namespace nuvrel::hub {

/// The handler of a blob path ("/blob/download", "/blob/upload"), or nothing
/// for any other path (which the MCP endpoint then serves).
std::optional<RouteHandler> blob_route(std::string_view path);

/// Answers upload_file and download_file for the organization `org`
/// instead of forwarding them; nothing for every other tool.
boost::asio::awaitable<std::optional<protocol::ToolCallResult>> handle_blob_tool_call(
    Hub& hub, const std::string& name, const boost::json::object& arguments, const std::string& org);

}  // namespace nuvrel::hub
