#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

namespace nuvrel::hub {

class Hub;

/// The merged tool list as a raw ToolsListResult: the built-in tools, then
/// every connected organization's tools (asked one after the other), each
/// given an `organization` property and a "[fullUrl] " description prefix.
/// An organization that fails to answer is left out.
boost::asio::awaitable<std::string> handle_tools_list(Hub& hub);

}  // namespace nuvrel::hub
