#pragma once

#include "hub/http_types.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

/// The MCP endpoint: one JSON-RPC request per HTTP POST.
namespace nuvrel::hub {

inline constexpr std::int64_t k_parse_error = -32700;
inline constexpr std::int64_t k_invalid_request = -32600;
inline constexpr std::int64_t k_method_not_found = -32601;
inline constexpr std::int64_t k_invalid_params = -32602;
inline constexpr std::int64_t k_internal_error = -32603;

/// "/" and "/mcp" (and every path no other route names): POST carries
/// JSON-RPC, GET opens the event stream that tells of tool list changes,
/// DELETE answers 200, other methods 405.
boost::asio::awaitable<HttpResponse> handle_mcp(Hub& hub, const HttpRequest& req);

/// Dispatches one JSON-RPC request body.
boost::asio::awaitable<HttpResponse> handle_mcp_post(Hub& hub, std::string_view body);

/// 200, application/json, a compact response envelope and a line feed;
/// `id` is echoed as received (null: no id member).
HttpResponse send_jsonrpc_result(const boost::json::value& id, std::string raw_result);
HttpResponse send_jsonrpc_error(const boost::json::value& id, std::int64_t code, std::string message);

/// The initialize answer's instructions to agents.
extern const char* const k_instructions;

}  // namespace nuvrel::hub
