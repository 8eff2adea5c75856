/*
 * Serves the mirror from a running hub: tool calls and workspace lists go through the hub,
 * connection state comes from its registry, and m_org is the key for each.
 */
#include "hub/mirror_link.h"

#include "hub/bridge.h"
#include "hub/hub.h"
#include "mirror/blob_download.h"

namespace nuvrel::hub {

mirror::ToolResult<std::string> MirrorLink::call_tool(const std::string& tool, const boost::json::object& arguments) {
  auto raw = m_hub.call_browser_tool_blocking(m_org, tool, arguments);
  // The flag is true when the call itself failed, false when an answer arrived but gave no text.
  if (!raw) return std::unexpected(mirror::ToolFailure{true, raw.error().message});
  auto text = parse_tool_result_text(std::move(*raw));
  if (!text) return std::unexpected(mirror::ToolFailure{false, text.error().message});
  return std::move(*text);
}

base::Result<std::vector<protocol::WorkspaceInfo>> MirrorLink::list_workspaces() {
  return m_hub.discover_workspaces_blocking(m_org);
}

base::Result<std::string> MirrorLink::download_blob(const std::string& workspace, const std::string& blob) {
  return mirror::download_blob_http(m_hub.mcp_port(), workspace, blob);
}

std::string MirrorLink::org_id() {
  // The registry returns a copy, so the id outlives the entry; a disconnected tab gives "".
  auto org = m_hub.registry().find(m_org);
  return org ? org->org_id : std::string();
}

bool MirrorLink::connected() { return m_hub.registry().is_connected(m_org); }

}  // namespace nuvrel::hub
