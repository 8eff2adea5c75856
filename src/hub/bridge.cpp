/*
 * Carries tools/call requests to the browser tab of an organization and brings the answers back as
 * raw text, parsed text or records. The calls stack up: discover_workspaces uses
 * call_browser_tool, which goes through forward_to_org_with_timeout to forward_to_org_answer,
 * where the sending and waiting happen. The hub's registry ties an answer to its waiter by request
 * id, and the hub's deadlines end waits that run too long. Failures come back as Result errors
 * whose text callers pass on.
 */
#include "hub/bridge.h"

#include "base/error_text.h"
#include "hub/hub.h"
#include "hub/pending_answer.h"
#include "hub/pending_deadlines.h"
#include "protocol/mcp.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>

namespace nuvrel::hub {

namespace asio = boost::asio;

// The organization is held by reference and read again after the wait, for the time-out text, so
// the caller must keep it alive until the awaitable has finished.
asio::awaitable<base::Result<TabAnswer>> forward_to_org_answer(Hub& hub, const std::string& org,
                                                               protocol::JsonRpcRequest request,
                                                               std::chrono::milliseconds timeout) {
  const auto target = hub.registry().link(org);
  if (!target) co_return base::fail("organization '" + org + "' is not connected");

  // Beyond a decade a deadline means "never", and the clock's sum would
  // overflow for the largest durations.
  const auto wait = std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24 * 365 * 10));
  auto slot = std::make_shared<PendingAnswer>(PendingAnswer::Clock::now() + wait);
  // Registered before the send, so that an answer arriving at once already finds its slot. The
  // entry also issues the id written into the request below.
  const PendingEntry pending(hub.registry(), slot);
  // The wait below sets no timer of its own; without this call nothing here would end it at the
  // deadline.
  hub.deadlines().watch(slot->deadline());
  request.jsonrpc = "2.0";
  request.id = pending.id();
  // An attachment's params are tens of megabytes: held once, not twice.
  auto message = protocol::to_json_parts(std::move(request));
  if (!target->send(std::move(message.head), std::move(message.rest), pending.id())) {
    co_return base::fail("websocket: connection closed");
  }

  // as_tuple hands a failed wait back as an error code instead of throwing, so both failures below
  // can become Result errors.
  auto [ec, answer] = co_await slot->async_wait(asio::as_tuple(asio::use_awaitable));
  if (!ec) co_return std::move(answer);
  // The error code does not say why the wait ended; the slot tells a passed deadline from other
  // endings, such as a stopping hub.
  if (slot->expired()) co_return base::fail("timeout waiting for response from " + org);
  co_return base::fail(base::reason(ec));
}

asio::awaitable<base::Result<std::string>> forward_to_org_with_timeout(Hub& hub, const std::string& org,
                                                                       protocol::JsonRpcRequest request,
                                                                       std::chrono::milliseconds timeout) {
  auto answer = co_await forward_to_org_answer(hub, org, std::move(request), timeout);
  if (!answer) co_return std::unexpected(answer.error());
  co_return std::move(answer->raw);
}

protocol::JsonRpcRequest tool_call_request(const std::string& tool, const boost::json::object& arguments) {
  // The null id is only a placeholder: forward_to_org_answer sets the real one.
  return protocol::JsonRpcRequest{"2.0", nullptr, "tools/call",
                                  protocol::tool_call_params_json(tool, arguments)};
}

asio::awaitable<base::Result<std::string>> call_browser_tool(Hub& hub, const std::string& org,
                                                             const std::string& tool,
                                                             const boost::json::object& arguments) {
  co_return co_await forward_to_org_with_timeout(hub, org, tool_call_request(tool, arguments),
                                                 hub.settings().hub_call_timeout);
}

base::Result<std::string> parse_tool_result_text(std::string raw) {
  auto response = protocol::parse_response_document(raw);
  // Swapping with a temporary gives the memory back, which clear() need not do. From here on only
  // the parsed document may be used.
  std::string().swap(raw);
  if (!response) return base::fail("failed to parse response: " + response.error().message);
  if (response->envelope.error) return base::fail("tool error: " + response->envelope.error->message);
  const auto* value = response->result();
  // An answer with neither error nor result is parsed as empty text, so it fails with the parser's
  // own "unexpected end of JSON input".
  auto result = value != nullptr ? protocol::read_tool_call_result(*value) : protocol::parse_tool_call_result("");
  if (!result) return base::fail("failed to parse tool result: " + result.error().message);
  // Only the first content item counts, and a result without content is a failure even when it is
  // not marked as an error.
  if (!result->is_error && !result->content.empty()) return std::move(result->content.front().text);
  return base::fail("tool error: " + (result->content.empty() ? std::string("unknown error")
                                                              : result->content.front().text));
}

asio::awaitable<base::Result<std::vector<WorkspaceInfo>>> discover_workspaces(Hub& hub, const std::string& org) {
  // Empty arguments leave the "arguments" member out of the request.
  auto raw = co_await call_browser_tool(hub, org, "list_workspaces", {});
  if (!raw) co_return std::unexpected(raw.error());
  auto text = parse_tool_result_text(std::move(*raw));
  if (!text) co_return std::unexpected(text.error());
  auto workspaces = parse_workspaces(*text);
  if (!workspaces) co_return base::fail("failed to parse workspaces: " + workspaces.error().message);
  co_return std::move(*workspaces);
}

std::vector<std::string> get_connected_orgs(Hub& hub) { return hub.registry().keys(); }

std::vector<std::map<std::string, std::string>> get_connected_org_details(Hub& hub) {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& org : hub.registry().orgs()) {
    out.push_back({{"hostname", org.hostname}, {"fullUrl", org.full_url}, {"orgId", org.org_id}});
  }
  return out;
}

bool is_org_connected(Hub& hub, const std::string& org) { return hub.registry().is_connected(org); }

}  // namespace nuvrel::hub
