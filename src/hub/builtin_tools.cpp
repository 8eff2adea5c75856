#include "hub/builtin_tools.h"

#include "base/json_writer.h"
#include "base/version.h"
#include "hub/bridge.h"
#include "hub/hub.h"

namespace nuvrel::hub {

namespace {

protocol::Tool object_tool(std::string name, std::string description) {
  return protocol::Tool{std::move(name), std::move(description), protocol::InputSchema{"object", {}, {}, false}};
}

constexpr const char* k_mirror_not_enabled =
    "Markdown mirror is not enabled. Start nuvrelcli with --markdown-mirror <directory> to enable it. This will "
    "continuously mirror all workspace records as .md files to the specified directory, allowing you to grep and "
    "read workspace content directly from the filesystem.";

}  // namespace

const std::vector<protocol::Tool>& builtin_tools() {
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

std::optional<protocol::ToolCallResult> handle_builtin_tool_call(Hub& hub, const std::string& name) {
  if (name == "get_version") {
    return protocol::text_result("Nuvrel CLI v" + std::string(base::k_version_number) + " (Protocol: " +
                                 std::string(protocol::k_protocol_version) +
                                 ")\n\nConnected organizations: " + connected_orgs_json(hub));
  }
  if (name == "list_connected_organizations") {
    if (get_connected_orgs(hub).empty()) {
      return protocol::text_result("No organizations are currently connected. Please open Nuvrel in your browser.");
    }
    return protocol::text_result(connected_orgs_json(hub));
  }
  if (name == "fetch_markdown_files") {
    // The hub runs without a markdown mirror until one is configured.
    return protocol::text_result(k_mirror_not_enabled, true);
  }
  return std::nullopt;
}

}  // namespace nuvrel::hub
