#pragma once

#include "base/result.h"

#include <cstdint>
#include <boost/json/object.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::client {

/// Calls one tool through the running hub: a JSON-RPC "tools/call" POSTed
/// to http://127.0.0.1:<port>/mcp, waiting as long as the hub takes.
/// Returns the text of the first content item of a successful result.
/// Every failure is an error value whose text the caller prints as is:
/// the hub unreachable, an unreadable or unparsable answer, a JSON-RPC
/// error ("server error: ..."), or a tool result marked as an error (its
/// own text, or "unknown error" when it has none). Prints nothing itself.
base::Result<std::string> call_tool(std::int64_t port, std::string_view name, const boost::json::object& arguments);

/// call_tool, given up after `timeout` (the shell's prompt look-ups must
/// not hang on a tab that does not answer).
base::Result<std::string> call_tool_within(std::int64_t port, std::string_view name,
                                           const boost::json::object& arguments,
                                           std::optional<std::chrono::milliseconds> timeout);

}  // namespace nuvrel::client
