/*
 * Two exact-match lookups steer blob traffic to its handlers, one by URL path and one by tool
 * name. An empty optional tells the caller that the request is not a blob matter and takes its
 * normal way.
 */
#include "hub/blob_hook.h"

#include "hub/blob_endpoints.h"
#include "hub/blob_tools.h"

namespace nuvrel::hub {

std::optional<RouteHandler> blob_route(std::string_view path) {
  if (path == "/blob/download") return RouteHandler(handle_blob_download);
  if (path == "/blob/upload") return RouteHandler(handle_blob_upload);
  return std::nullopt;
}

boost::asio::awaitable<std::optional<protocol::ToolCallResult>> handle_blob_tool_call(
    Hub& hub, const std::string& name, const boost::json::object& arguments, const std::string& org) {
  if (name == "download_file") co_return co_await handle_download_file_tool(hub, arguments, org);
  if (name == "upload_file") co_return handle_upload_file_tool(hub, arguments);
  co_return std::nullopt;
}

}  // namespace nuvrel::hub
