// The two fan-outs of routing: the list_workspaces broadcast with its merge,
// and the search for the organization that owns a workspace. Each starts one
// task per organization; their results go into a channel with room for all
// of them, so no task waits after the caller has stopped listening.
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "hub/bridge.h"
#include "hub/hub.h"
#include "hub/routing.h"
#include "hub/task_end.h"
#include "protocol/jsonrpc.h"
#include "base/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

namespace nuvrel::hub {

namespace asio = boost::asio;
namespace json = boost::json;
using base::log;

namespace {

/// One organization's outcome: the first text of its result, or an error.
struct OrgResult {
  std::string org;
  base::Result<std::string> text;
};

// Concurrent because each sender runs on its own strand, so sends may overlap one another and the
// receiver when the hub has several I/O threads.
template <class T>
using ResultChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;

/// The first text of a forwarded answer ("{}" when there is none); isError
/// is not examined.
base::Result<std::string> first_text(std::string_view raw) {
  auto response = protocol::parse_response(raw);
  if (!response) return std::unexpected(response.error());
  // A JSON-RPC error answer becomes a failure that keeps only its message, so callers handle it
  // like a failed request.
  if (response->error) return base::fail(response->error->message);
  auto result = protocol::parse_tool_call_result(response->result);
  if (!result) return std::unexpected(result.error());
  if (result->content.empty()) return std::string("{}");
  return std::move(result->content.front().text);
}

/// Starts `task(org)` for every key; each delivers one T into the channel.
/// A task that throws delivers `failed(org)` instead, so that the caller,
/// which takes one result per key, never waits for a result that will not come.
template <class T, class Task, class Failed>
std::shared_ptr<ResultChannel<T>> fan_out(Hub& hub, const std::vector<std::string>& keys, Task task, Failed failed) {
  // try_send drops a message when the buffer is full. With one slot per key and one message per
  // task it always finds room: three keys give three slots for three sends.
  auto channel = std::make_shared<ResultChannel<T>>(hub.executor(), keys.size());
  for (const auto& key : keys) {
    // The lambda takes what it needs as parameters because those are copied into the coroutine
    // frame. The closure itself is a temporary that is gone once co_spawn returns, so captures
    // would dangle at the first suspension.
    asio::co_spawn(
        hub.make_strand(),
        [](std::shared_ptr<ResultChannel<T>> ch, std::string org, Task t) -> asio::awaitable<void> {
          // The send comes after the task has finished, so a task that throws has put nothing in
          // the channel and its slot is still free for the substitute below.
          ch->try_send(boost::system::error_code{}, co_await t(org));
        }(channel, key, task),
        [channel, key, failed](std::exception_ptr e) {
          // This handler also runs after a normal end, with a null exception_ptr. The check keeps
          // a key that has already delivered from sending a second result, which the caller would
          // count as another key's.
          if (log_task_failure("request to " + key, e)) channel->try_send(boost::system::error_code{}, failed(key));
        });
  }
  // The tasks share ownership of the channel, so a caller may return before all results are in and
  // late sends still reach a live object.
  return channel;
}

/// The merged list_workspaces answer, built in arrival order.
struct WorkspaceMerge {
  std::string active_workspace_guid;
  std::string hint;
  // Stays unset until the first item arrives, so that a merge without any workspace is written as
  // null and not as an empty array.
  std::optional<json::array> workspaces;

  // An organization that fails is logged in verbose mode and left out; the others still make up
  // the answer.
  void add(const OrgResult& r) {
    if (!r.text) {
      if (log().verbose()) log().printf("[BROADCAST] error from {}: {}", r.org, r.text.error().message);
      return;
    }
    // The whole text is parsed into a separate Listing first, so a malformed answer leaves the
    // merge untouched.
    auto parsed = parse(*r.text);
    if (!parsed) {
      if (log().verbose()) log().printf("[BROADCAST] parse error from {}: {}", r.org, parsed.error().message);
      return;
    }
    for (auto& item : parsed->workspaces) {
      // Tells the client which organization each workspace came from, replacing any member of that
      // name. An item that is not an object is kept without the tag.
      if (auto* o = item.if_object()) (*o)["organization"] = r.org;
      if (!workspaces) workspaces.emplace();
      workspaces->push_back(std::move(item));
    }
    // The last non-empty value to arrive wins. If the answers bring "g1", "" and "g2" in that
    // order, "g2" stays; an organization without an active workspace never clears another's.
    if (!parsed->active_workspace_guid.empty()) active_workspace_guid = parsed->active_workspace_guid;
    if (!parsed->hint.empty()) hint = parsed->hint;
  }

  std::string to_json() const {
    base::JsonWriter w;
    w.begin_object();
    w.key("active_workspace_guid").string(active_workspace_guid);
    w.key("hint").string(hint);
    w.key("workspaces");
    if (workspaces) {
      w.value(json::value(*workspaces));
    } else {
      w.null();
    }
    w.end_object();
    return w.take();
  }

 private:
  struct Listing {
    std::string active_workspace_guid;
    std::string hint;
    json::array workspaces;
  };

  static base::Result<Listing> parse(std::string_view text) {
    auto doc = base::json_read::parse(text);
    if (!doc) return std::unexpected(doc.error());
    // A JSON null counts as an empty listing, not as a failure.
    if (doc->is_null()) return Listing{};
    if (!doc->is_object()) return base::fail("cannot read the workspace list: not an object");
    const auto& o = doc->get_object();
    Listing out;
    namespace jr = base::json_read;
    if (!jr::get(o, "active_workspace_guid", out.active_workspace_guid) || !jr::get(o, "hint", out.hint)) {
      return base::fail("cannot read the workspace list: a member has the wrong JSON type");
    }
    // A missing or null list leaves the array empty; any other type that is not an array rejects
    // the whole listing, its guid and hint included.
    if (const auto* list = o.if_contains("workspaces"); list != nullptr && !list->is_null()) {
      if (!list->is_array()) return base::fail("cannot read the workspace list: workspaces is not an array");
      out.workspaces = list->get_array();
    }
    return out;
  }
};

}  // namespace

// Without an organization the answer is an error result; a single one is handed to the ordinary
// forwarding path and skips the merge; from two on the answers are merged.
asio::awaitable<base::Result<protocol::ToolCallResult>> handle_broadcast_tool_call(
    Hub& hub, const std::string& name, const json::object& arguments) {
  // This snapshot fixes both the number of tasks and the number of receives, so tabs that come or
  // go meanwhile cannot upset the count.
  const auto keys = get_connected_orgs(hub);
  if (keys.empty()) {
    co_return protocol::text_result("no Nuvrel organizations are connected. Please open Nuvrel in your browser", true);
  }
  if (keys.size() == 1) {
    co_return co_await handle_single_org_tool_call(hub, name, arguments, keys.front());
  }
  const auto request = tool_call_request(name, arguments);
  auto channel = fan_out<OrgResult>(hub, keys, [&hub, request](std::string org) -> asio::awaitable<OrgResult> {
    // The requests run side by side, so the timeout bounds each one separately and slow
    // organizations do not add up their waits.
    auto raw = co_await forward_to_org_with_timeout(hub, org, request, hub.settings().request_timeout);
    if (!raw) co_return OrgResult{org, std::unexpected(raw.error())};
    co_return OrgResult{org, first_text(*raw)};
  }, [](const std::string& org) { return OrgResult{org, base::fail("request failed")}; });
  WorkspaceMerge merge;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    merge.add(co_await channel->async_receive(asio::use_awaitable));
  }
  // Even when every organization failed this is an ordinary result, with empty strings and null
  // workspaces; the failures appear only in the log.
  co_return protocol::text_result(merge.to_json());
}

namespace {

struct Discovery {
  std::string org;
  std::vector<WorkspaceInfo> workspaces;
};

}  // namespace

// Returns an empty string when fewer than two organizations are connected, before any request is
// sent, and also when no answer contains the workspace.
asio::awaitable<std::string> resolve_org_from_workspace(Hub& hub, const std::string& workspace) {
  const auto keys = get_connected_orgs(hub);
  if (keys.size() < 2) co_return std::string();
  const auto request = tool_call_request("list_workspaces", {});
  auto channel = fan_out<Discovery>(hub, keys, [&hub, request](std::string org) -> asio::awaitable<Discovery> {
    auto raw = co_await forward_to_org_with_timeout(hub, org, request, hub.settings().request_timeout);
    // A failed request or unreadable answer counts as an organization without workspaces, so the
    // search goes on with the others.
    if (!raw) co_return Discovery{org, {}};
    auto text = first_text(*raw);
    if (!text) co_return Discovery{org, {}};
    auto workspaces = parse_workspaces(*text);
    co_return Discovery{org, workspaces ? std::move(*workspaces) : std::vector<WorkspaceInfo>{}};
  }, [](const std::string& org) { return Discovery{org, {}}; });
  const std::string wanted = base::text::to_lower(workspace);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Discovery found = co_await channel->async_receive(asio::use_awaitable);
    for (const auto& w : found.workspaces) {
      // GUIDs must match exactly, names regardless of case: "Notes" finds "NOTES". If two
      // organizations match, the one that answers first wins, and the remaining tasks finish
      // unheard.
      if (w.guid == workspace || base::text::to_lower(w.name) == wanted) co_return found.org;
    }
  }
  co_return std::string();
}

}  // namespace nuvrel::hub
