/*
 * Answers MCP requests by turning one JSON-RPC body into one HTTP response. route_mcp_request()
 * tries the blob routes first and leaves the rest to handle_mcp(), which picks by HTTP method; a
 * POST goes on to handle_mcp_post(), which picks by JSON-RPC method. Answers known at once are
 * wrapped by ready(), while listing and calling tools run as coroutines that wait on the hub.
 * Results and errors alike leave through send_response(), so a JSON-RPC error is still an ordinary
 * JSON response.
 */
#include "hub/mcp_endpoint.h"

#include "base/version.h"
#include "hub/blob_hook.h"
#include "hub/hub.h"
#include "hub/routes.h"
#include "hub/routing.h"
#include "hub/tools_list.h"
#include "protocol/jsonrpc.h"
#include "protocol/mcp.h"

namespace nuvrel::hub {

namespace asio = boost::asio;

// A const pointer at namespace scope would be private to this source file; the extern declaration
// in the header is what lets others link to it.
const char* const k_instructions =
    "Nuvrel MCP Server - Connect your AI agent to Nuvrel for task management. Multiple Nuvrel organizations "
    "can be connected simultaneously. Use list_connected_organizations to see what's available. Call data_help "
    "to get a reference of all data types used by the MCP tools.";

namespace {

HttpResponse send_response(protocol::JsonRpcResponse response) {
  response.jsonrpc = "2.0";
  return HttpResponse::json(protocol::to_json(response) + "\n");
}

// Missing params are accepted and leave a default InitializeParams, whose version then goes into
// the negotiation; params that are present but do not parse are refused. Each successful call
// takes a new session id from the registry and sends it as a header, not in the JSON body.
HttpResponse handle_initialize(Hub& hub, const protocol::JsonRpcRequest& request) {
  protocol::InitializeParams params;
  if (!request.params.empty()) {
    auto parsed = protocol::parse_initialize_params(request.params);
    if (!parsed) return send_jsonrpc_error(request.id, k_invalid_params, "Invalid params");
    params = std::move(*parsed);
  }
  const protocol::InitializeResult result{
      std::string(protocol::negotiate_protocol_version(params.protocol_version)),
      protocol::ServerCapability{protocol::ToolsCapability{true}},
      protocol::ServerInfo{"nuvrelcli", base::version_string()},
      k_instructions,
  };
  HttpResponse res = send_jsonrpc_result(request.id, protocol::to_json(result));
  res.headers.emplace_back("MCP-Session-Id", hub.registry().new_session_id());
  return res;
}

/// An answer that needs no waiting, as the awaitable the routes return.
asio::awaitable<HttpResponse> ready(HttpResponse res) { co_return res; }

// The id is taken by value because the coroutine starts only when awaited, after handle_mcp_post()
// has returned and its parsed request is gone. The hub is held by reference and must outlive the
// call.
asio::awaitable<HttpResponse> handle_tools_list_request(Hub& hub, boost::json::value id) {
  co_return send_jsonrpc_result(id, co_await handle_tools_list(hub));
}

// Owns the whole request for the same reason: its id is needed again after the wait for the tool.
asio::awaitable<HttpResponse> handle_tools_call(Hub& hub, protocol::JsonRpcRequest request) {
  if (request.params.empty()) co_return send_jsonrpc_error(request.id, k_invalid_params, "Invalid params");
  // A params tree left over from parsing the request is moved from instead of parsing the text
  // again; the text is parsed only when that tree is null.
  auto params = request.parsed_params.is_null()
                    ? protocol::parse_tool_call_params(request.params)
                    : protocol::read_tool_call_params(std::move(request.parsed_params));
  if (!params) co_return send_jsonrpc_error(request.id, k_invalid_params, "Invalid params");
  auto result = co_await handle_tool_call(hub, params->name, params->arguments);
  // Only a call that yields no result at all becomes a JSON-RPC error, with the failure's message
  // passed on to the client.
  if (!result) co_return send_jsonrpc_error(request.id, k_internal_error, result.error().message);
  co_return send_jsonrpc_result(request.id, protocol::to_json(*result));
}

HttpResponse event_stream() {
  HttpResponse res;
  res.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Connection", "keep-alive"}};
  // The response has headers but no body yet; this flag asks for the connection to stay open after
  // them.
  res.hold_open = true;
  return res;
}

}  // namespace

HttpResponse send_jsonrpc_result(const boost::json::value& id, std::string raw_result) {
  return send_response(protocol::JsonRpcResponse{"2.0", id, std::move(raw_result), std::nullopt});
}

// The raw result stays empty here, and the error member is what marks the response as a failure.
HttpResponse send_jsonrpc_error(const boost::json::value& id, std::int64_t code, std::string message) {
  return send_response(protocol::JsonRpcResponse{"2.0", id, "", protocol::JsonRpcError{code, std::move(message), {}}});
}

// The three functions below are not coroutines themselves: each returns the
// awaitable of the handler it chooses, so that a call costs no frame of
// theirs on its way to the one that does the work.
asio::awaitable<HttpResponse> handle_mcp_post(Hub& hub, std::string_view body) {
  auto request = protocol::parse_request(body);
  // No request could be read, so there is no id to echo and null stands in for it.
  if (!request) return ready(send_jsonrpc_error(nullptr, k_parse_error, "Parse error"));
  if (request->jsonrpc != protocol::k_jsonrpc_version) {
    return ready(send_jsonrpc_error(request->id, k_invalid_request, "Invalid Request"));
  }
  const std::string& method = request->method;
  // Runs at once, before the returned awaitable is awaited, so it may borrow the local request.
  // The two tool branches below run later and have to move out what they need.
  if (method == "initialize") return ready(handle_initialize(hub, *request));
  if (method == "tools/list") return handle_tools_list_request(hub, std::move(request->id));
  if (method == "tools/call") return handle_tools_call(hub, std::move(*request));
  // A notification expects no JSON-RPC answer, so it gets a bare 202.
  if (method == "notifications/initialized") return ready(HttpResponse::empty(202));
  if (method == "ping") return ready(send_jsonrpc_result(request->id, "{}"));
  return ready(send_jsonrpc_error(request->id, k_method_not_found, "Method not found"));
}

asio::awaitable<HttpResponse> handle_mcp(Hub& hub, const HttpRequest& req) {
  if (req.method == "POST") return handle_mcp_post(hub, req.body);
  if (req.method == "GET") return ready(event_stream());
  if (req.method == "DELETE") return ready(HttpResponse::empty(200));
  return ready(HttpResponse::empty(405));
}

asio::awaitable<HttpResponse> route_mcp_request(Hub& hub, const HttpRequest& req) {
  // The blob check comes first because handle_mcp() ignores the path and would take a blob request
  // for an MCP one.
  if (auto blob = blob_route(req.path)) return (*blob)(hub, req);
  return handle_mcp(hub, req);
}

}  // namespace nuvrel::hub
