/*
 * Describes and answers the tools that the hub handles itself. A name is tested with
 * is_builtin_tool before handle_builtin_tool_call gets it, and the handler then picks the answer
 * by comparing names again. The descriptor table, the name test and the handler each spell out the
 * tool names, so a new tool has to be added to all of them.
 */
#include "hub/builtin_tools.h"

#include "base/json_writer.h"
#include "base/version.h"
#include "hub/bridge.h"
#include "hub/hub.h"
#include "hub/markdown_mirror.h"
#include "hub/sync_trigger.h"

namespace nuvrel::hub {

namespace {

// The tools share one input schema without any entries, since their handler receives only the
// name.
protocol::Tool object_tool(std::string name, std::string description) {
  return protocol::Tool{std::move(name), std::move(description), protocol::InputSchema{"object", {}, {}, false}};
}

constexpr const char* k_mirror_not_enabled =
    "Markdown mirror is not enabled. Start nuvrelcli with --markdown-mirror <directory> to enable it. This will "
    "continuously mirror all workspace records as .md files to the specified directory, allowing you to grep and "
    "read workspace content directly from the filesystem.";

}  // namespace

const std::vector<protocol::Tool>& builtin_tools() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Initialization of a local static is thread-safe, so concurrent first calls build it
  // once.
  static const std::vector<protocol::Tool> k_tools = {
      object_tool("get_version", "Get the Nuvrel CLI version information and list connected organizations"),
      object_tool("list_connected_organizations",
                  "List all Nuvrel organizations currently connected. Use this to see which organizations are "
                  "available before making other calls."),
      object_tool(
          "fetch_markdown_files",
          "Trigger an immediate sync of workspace markdown files to disk and return the directory path. Use this "
          "to get READ-ONLY filesystem access to the workspace for grepping, searching, and reading files. Each "
          "workspace is exported as a directory of .md files with YAML frontmatter containing GUIDs and metadata. "
          "File attachments and images are exported to a files/ subdirectory and referenced from the markdown. "
          "IMPORTANT: The mirror is one-way (Nuvrel \u2192 disk), so only use for reading. Make changes to the "
          "workspace using the MCP tools instead. Requires nuvrelcli to be started with --markdown-mirror "
          "<directory>."),
  };
  return k_tools;
}

// Reads the connected organizations afresh on each call, so the text reflects the moment of the
// call.
std::string connected_orgs_json(Hub& hub) {
  base::JsonWriter w("  ");
  w.begin_array();
  for (const auto& org : get_connected_org_details(hub)) {
    w.begin_object();
    for (const auto& [key, value] : org) w.key(key).string(value);  // std::map: alphabetical
    w.end_object();
  }
  w.end_array();
  return w.take();
}

bool is_builtin_tool(const std::string& name) {
  return name == "get_version" || name == "list_connected_organizations" || name == "fetch_markdown_files";
}

namespace {

asio::awaitable<protocol::ToolCallResult> fetch_markdown_files(Hub& hub) {
  MarkdownMirror* mirror = hub.markdown_mirror();
  // The hub has no mirror object unless mirroring is enabled. This case is flagged as an error and
  // its text tells the user which option to start with.
  if (mirror == nullptr) co_return protocol::text_result(k_mirror_not_enabled, true);
  auto status = co_await trigger_sync(hub, *mirror);
  if (!status) {
    // A failed sync is not flagged as an error, unlike a missing mirror: the text carries the
    // failure message and still names the directory.
    co_return protocol::text_result("Sync completed with error: " + status.error().message +
                                    "\n\nFiles directory: " + mirror->dir());
  }
  co_return protocol::text_result("Sync complete. Markdown files are at: " + mirror->dir() +
                                  "\n\nThe mirror is one-way (Nuvrel \u2192 disk), so only use for reading. Use MCP "
                                  "tools to make changes to the workspace.");
}

}  // namespace

asio::awaitable<protocol::ToolCallResult> handle_builtin_tool_call(Hub& hub, const std::string& name) {
  // The only branch that awaits other work; the remaining ones answer at once from data at hand.
  if (name == "fetch_markdown_files") co_return co_await fetch_markdown_files(hub);
  // With nothing connected this answer ends in "[]", whereas list_connected_organizations replaces
  // the empty list with a sentence asking the user to open the browser.
  if (name == "get_version") {
    co_return protocol::text_result("Nuvrel CLI v" + std::string(base::k_version_number) + " (Protocol: " +
                                 std::string(protocol::k_protocol_version) +
                                 ")\n\nConnected organizations: " + connected_orgs_json(hub));
  }
  if (name == "list_connected_organizations") {
    if (get_connected_orgs(hub).empty()) {
      co_return protocol::text_result("No organizations are currently connected. Please open Nuvrel in your browser.");
    }
    co_return protocol::text_result(connected_orgs_json(hub));
  }
  // Reached only when the caller passes a name that is_builtin_tool rejects, or when a name was
  // added there without a branch here.
  co_return protocol::text_result("unknown built-in tool: " + name, true);
}

}  // namespace nuvrel::hub
