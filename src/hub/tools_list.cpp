/*
 * Merges the built-in tools with those of the connected organizations into one JSON result. The
 * organizations are asked in turn, each answer awaited before the next request goes out, so their
 * waiting times add up. A helper turns a failed, unparsable or empty answer into nullopt, which
 * the merge loop skips.
 */
#include "hub/tools_list.h"

#include "base/log.h"
#include "hub/bridge.h"
#include "hub/builtin_tools.h"
#include "hub/hub.h"
#include "hub/routing.h"
#include "protocol/jsonrpc.h"
#include "protocol/mcp.h"

namespace nuvrel::hub {

namespace asio = boost::asio;
using base::log;

namespace {

/// The tools of one organization, or nothing when it fails to answer.
asio::awaitable<std::optional<std::vector<protocol::Tool>>> org_tools(Hub& hub, const std::string& key) {
  const protocol::JsonRpcRequest request{"2.0", nullptr, "tools/list", ""};
  auto raw = co_await forward_to_org_with_timeout(hub, key, request, hub.settings().request_timeout);
  if (!raw) {
    if (log().verbose()) log().printf("[TOOLS LIST] Error getting tools from {}: {}", key, raw.error().message);
    co_return std::nullopt;
  }
  auto response = protocol::parse_response(*raw);
  if (!response || response->result.empty()) co_return std::nullopt;
  auto list = protocol::parse_tools_list_result(response->result);
  if (!list) co_return std::nullopt;
  if (log().verbose()) {
    log().printf("[TOOLS LIST] Got {} tools from {} ({} bytes)", list->tools.size(), key, raw->size());
  }
  co_return std::move(list->tools);
}

}  // namespace

asio::awaitable<std::string> handle_tools_list(Hub& hub) {
  protocol::ToolsListResult merged{builtin_tools()};
  if (log().verbose()) log().printf("[TOOLS LIST] Starting with {} builtin tools", merged.tools.size());
  // Taken once, before the first co_await, so the help text and the loop use the same list even if
  // a tab connects or leaves meanwhile. org_tools holds each key by reference across its wait, so
  // this list must outlive the loop.
  const auto keys = get_connected_orgs(hub);
  const std::string organization_help = "Target organization (full URL or short hostname). Connected: " +
                                        key_list(keys) + ". Required if multiple orgs connected.";
  for (const auto& key : keys) {
    auto tools = co_await org_tools(hub, key);
    if (!tools) continue;
    for (auto& tool : *tools) {
      // Assigning by key replaces an `organization` property the tool already declares.
      tool.input_schema.properties["organization"] = {{"type", "string"}, {"description", organization_help}};
      tool.description = "[" + key + "] " + tool.description;
      merged.tools.push_back(std::move(tool));
    }
  }
  std::string out = protocol::to_json(merged);
  if (log().verbose()) log().printf("[TOOLS LIST] Returning {} total tools ({} bytes)", merged.tools.size(), out.size());
  co_return out;
}

}  // namespace nuvrel::hub
