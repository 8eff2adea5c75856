#include "hub/blob_hook.h"

// Attachment transfer is not part of the hub yet: no path is a blob route
// and no call is intercepted, so both tools are forwarded like any other.
namespace nuvrel::hub {

std::optional<RouteHandler> blob_route(std::string_view) { return std::nullopt; }

boost::asio::awaitable<std::optional<protocol::ToolCallResult>> handle_blob_tool_call(Hub&, const std::string&,
                                                                                       const boost::json::object&,
                                                                                       const std::string&) {
  co_return std::nullopt;
}

}  // namespace nuvrel::hub
