#pragma once

#include "hub/http_types.h"

namespace nuvrel::hub {

/// The routes of the MCP listener: the blob paths (blob_hook.h) and, for
/// every other path, the MCP endpoint.
boost::asio::awaitable<HttpResponse> route_mcp_request(Hub& hub, const HttpRequest& req);

}  // namespace nuvrel::hub
