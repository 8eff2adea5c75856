#pragma once

#include "hub/beast_types.h"
#include "hub/http_types.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace nuvrel::hub {

class Hub;

/// The server-sent event an agent's MCP client acts on by listing its tools
/// again, as it travels on the stream: event, data, blank line.
inline constexpr std::string_view k_tools_list_changed_event =
    "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n\n";
/// What an idle stream carries so that time-outs along the way keep it open.
inline constexpr std::string_view k_keep_alive_comment = ": keep-alive\n\n";

/// Serves an MCP event stream (GET /mcp) on `socket`: sends the status and
/// headers of `res` at once, then one tools/list_changed event per settled
/// change of the connected organizations and a keep-alive comment whenever
/// the stream has been silent for the keep-alive time, until the client
/// goes away or the hub stops. A client that stops reading is never waited
/// for: its messages queue up to the hub's limit, and one more closes its
/// stream (with a log line).
asio::awaitable<void> serve_event_stream(Hub& hub, tcp::socket& socket, HttpResponse res, unsigned version);

}  // namespace nuvrel::hub
