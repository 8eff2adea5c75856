#pragma once

#include "protocol/mcp.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <string>
#include <string_view>

/// The agent-facing half of attachment transfer: download_file and
/// upload_file calls are answered by the hub with a local URL and a ready
/// curl command, so that file contents never travel as base64 through the
/// agent's context. The bytes then move through the blob endpoints.
namespace nuvrel::hub {

class Hub;

std::string blob_download_url(int port, std::string_view workspace, std::string_view blob_guid);
std::string blob_upload_url(int port, std::string_view workspace, std::string_view filename,
                            std::string_view mime_type);

/// Looks up the blob on `org` and answers with its details and download URL.
boost::asio::awaitable<protocol::ToolCallResult> handle_download_file_tool(Hub& hub,
                                                                          const boost::json::object& arguments,
                                                                          const std::string& org);

/// Answers with the upload URL; asks no tab anything.
protocol::ToolCallResult handle_upload_file_tool(Hub& hub, const boost::json::object& arguments);

}  // namespace nuvrel::hub
