#pragma once

#include "hub/beast_types.h"

#include <boost/asio/awaitable.hpp>

namespace nuvrel::hub {

class Hub;

/// Serves one accepted connection of the MCP listener: HTTP/1.1 requests
/// one after another, each routed to the MCP endpoint or a blob route.
asio::awaitable<void> serve_mcp_connection(Hub& hub, tcp::socket socket);

/// Serves one accepted connection of the WebSocket listener: upgrades /ws
/// to a browser tab session, answers 404 elsewhere.
asio::awaitable<void> serve_ws_connection(Hub& hub, tcp::socket socket);

}  // namespace nuvrel::hub
