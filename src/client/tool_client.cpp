#include "client/tool_client.h"

#include "base/http_client.h"
#include "protocol/jsonrpc.h"
#include "protocol/mcp.h"

#include <fmt/format.h>

namespace nuvrel::client {

namespace {

std::string request_body(std::string_view name, const boost::json::object& arguments) {
  protocol::JsonRpcRequest request;
  request.jsonrpc = std::string(protocol::k_jsonrpc_version);
  request.id = 1;
  request.method = "tools/call";
  request.params = protocol::to_json(protocol::ToolCallParams{std::string(name), arguments});
  return protocol::to_json(request);
}

}  // namespace

base::Result<std::string> call_tool(std::int64_t port, std::string_view name, const boost::json::object& arguments) {
  return call_tool_within(port, name, arguments, std::nullopt);
}

base::Result<std::string> call_tool_within(std::int64_t port, std::string_view name,
                                           const boost::json::object& arguments,
                                           std::optional<std::chrono::milliseconds> timeout) {
  auto response = base::http_post(port, "/mcp", "application/json", request_body(name, arguments), timeout);
  if (!response) {
    if (response.error().interrupted) return base::fail("interrupted");
    // Anything before the answer's head means the request never got through.
    if (response.error().stage != base::HttpStage::receive_body) {
      return base::fail(fmt::format("cannot connect to nuvrelcli on port {}. Start it first by running 'nuvrelcli' "
                                    "(or 'nuvrelcli mcp') and keep it open",
                                    port));
    }
    return base::fail("failed to read response: " + response.error().message);
  }
  // One parse of the answer, and the result read out of that document: a
  // large answer (a long script output) is then held twice at most, not
  // copied again as raw text and parsed a second time.
  auto answer = protocol::parse_response_document(response->body);
  std::string().swap(response->body);
  if (!answer) return base::fail("failed to parse response: " + answer.error().message);
  if (answer->envelope.error) return base::fail("server error: " + answer->envelope.error->message);
  auto* result_member = answer->doc.get_object().if_contains("result");
  auto result = result_member != nullptr ? protocol::read_tool_call_result(std::move(*result_member))
                                         : protocol::parse_tool_call_result("");
  if (!result) return base::fail("failed to parse tool result: " + result.error().message);
  if (!result->is_error && !result->content.empty()) return std::move(result->content.front().text);
  return base::fail(result->content.empty() ? "unknown error" : result->content.front().text);
}

}  // namespace nuvrel::client
