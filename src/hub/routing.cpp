/*
 * Carries a tools/call from its name and arguments to a tool result. handle_tool_call tries the
 * built-in tools, then a broadcast, and otherwise settles on one organization, offers the call to
 * the blob handler and forwards it if that declines; read_answer converts what comes back. The
 * connected organizations are read afresh for each call and no lock is held across a co_await, so
 * a chosen target may have disconnected by the time the call is forwarded.
 */
#include "hub/routing.h"

#include "base/log.h"
#include "hub/blob_hook.h"
#include "hub/bridge.h"
#include "hub/builtin_tools.h"
#include "hub/hub.h"
#include "protocol/jsonrpc.h"

namespace nuvrel::hub {

namespace asio = boost::asio;
using base::log;

namespace {

/// A string argument, "" when absent or of another kind.
std::string string_argument(const boost::json::object& arguments, std::string_view key) {
  const auto* v = arguments.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

/// Whether the call names no organization: absent, null or "".
bool names_no_organization(const boost::json::object& arguments) {
  const auto* v = arguments.if_contains("organization");
  return v == nullptr || v->is_null() || (v->is_string() && v->get_string().empty());
}

/// Reads a forwarded answer: a JSON-RPC error becomes an isError result.
/// The result is read out of the one parsed document (the read loop's, when
/// it parsed one), its rich items moved rather than copied.
base::Result<protocol::ToolCallResult> read_answer(TabAnswer answer) {
  auto response = answer.parsed ? base::Result<protocol::ParsedResponse>(std::move(*answer.parsed))
                                : protocol::parse_response_document(answer.raw);
  // Swapping with a temporary frees the text's buffer, which clear() need not do, so a large
  // answer is not held as text while its result is built. It has to follow the parse above, which
  // may still read the text.
  std::string().swap(answer.raw);
  if (!response) return std::unexpected(response.error());
  // Only the error's message reaches the caller; its code is dropped.
  if (response->envelope.error) return protocol::text_result(response->envelope.error->message, true);
  auto* result = response->doc.as_object().if_contains("result");
  if (result == nullptr || result->is_null()) return protocol::parse_tool_call_result("");
  return protocol::read_tool_call_result(std::move(*result));
}

base::Result<std::string> resolve_by_name(Hub& hub, const std::string& organization) {
  std::vector<std::string> keys;
  std::vector<std::string> matches;
  for (const auto& org : hub.registry().orgs()) {
    // A full URL wins at once, even after hostname matches were collected. If two tabs share
    // hostname h, "h" ends with two matches and is ambiguous, while either tab's full URL still
    // selects it. Both comparisons are exact, including letter case.
    if (org.full_url == organization) return org.full_url;
    keys.push_back(org.full_url);
    if (org.hostname == organization) matches.push_back(org.full_url);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    return base::fail("organization '" + organization + "' is not connected. Connected organizations: " +
                      key_list(keys));
  }
  return base::fail("'" + organization + "' is ambiguous, multiple organizations match: " + key_list(matches) +
                    ". Use the full URL instead");
}

}  // namespace

std::string key_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ' ';
    out += keys[i];
  }
  return out + "]";
}

bool is_broadcast_tool(const std::string& name) { return name == "list_workspaces"; }

asio::awaitable<base::Result<std::string>> resolve_target_org(Hub& hub, const std::string& organization,
                                                              const std::string& workspace) {
  const auto keys = get_connected_orgs(hub);
  if (keys.empty()) co_return base::fail("no Nuvrel organizations are connected. Please open Nuvrel in your browser");
  // This comes before the single-organization shortcut, so a mistyped name fails even when one
  // organization is connected, instead of running the call somewhere the caller did not ask for.
  // The workspace is ignored once a name is given.
  if (!organization.empty()) co_return resolve_by_name(hub, organization);
  if (keys.size() == 1) co_return keys.front();
  if (!workspace.empty()) {
    // Finding a workspace means asking the tabs and waiting, so it is the last resort. An unknown
    // workspace falls through to the same failure as none at all.
    if (auto owner = co_await resolve_org_from_workspace(hub, workspace); !owner.empty()) co_return owner;
  }
  co_return base::fail("multiple organizations are connected: " + key_list(keys) +
                       ". Specify a workspace with --workspace / -w (or 'use workspace <name>') to auto-resolve");
}

asio::awaitable<base::Result<protocol::ToolCallResult>> handle_single_org_tool_call(
    Hub& hub, const std::string& name, const boost::json::object& arguments, const std::string& org) {
  auto raw = co_await forward_to_org_answer(hub, org, tool_call_request(name, arguments),
                                            hub.settings().request_timeout);
  if (!raw) co_return protocol::text_result("Error forwarding to " + org + ": " + raw.error().message, true);
  co_return read_answer(std::move(*raw));
}

asio::awaitable<base::Result<protocol::ToolCallResult>> handle_tool_call(Hub& hub, const std::string& name,
                                                                        const boost::json::object& arguments) {
  if (log().verbose()) log().printf("[TOOL CALL] {}", name);
  if (is_builtin_tool(name)) co_return co_await handle_builtin_tool_call(hub, name);
  // A list_workspaces call that does name an organization skips the merge and goes to that one
  // like an ordinary tool.
  if (is_broadcast_tool(name) && names_no_organization(arguments)) {
    co_return co_await handle_broadcast_tool_call(hub, name, arguments);
  }
  // The coroutine takes both strings by reference. These temporaries live until the whole co_await
  // expression ends; keeping the awaitable and awaiting it in a later statement would leave the
  // references dangling.
  auto target = co_await resolve_target_org(hub, string_argument(arguments, "organization"),
                                            string_argument(arguments, "workspace"));
  if (!target) co_return protocol::text_result(target.error().message, true);
  // An empty result means the call is not handled there and is forwarded as usual.
  if (auto blob = co_await handle_blob_tool_call(hub, name, arguments, *target)) co_return std::move(*blob);

  auto raw = co_await forward_to_org_answer(hub, *target, tool_call_request(name, arguments),
                                            hub.settings().request_timeout);
  if (!raw) co_return protocol::text_result("Error forwarding to " + *target + ": " + raw.error().message, true);
  // The size is logged before read_answer takes over the answer and releases its text.
  if (log().verbose()) log().printf("[RESPONSE] {}: {} bytes from Nuvrel", name, raw->raw.size());
  co_return read_answer(std::move(*raw));
}

}  // namespace nuvrel::hub
