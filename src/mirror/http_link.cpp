#include "mirror/http_link.h"

#include "client/tool_client.h"
#include "mirror/blob_download.h"

namespace nuvrel::mirror {

ToolResult<std::string> HttpLink::call_tool(const std::string& tool, const boost::json::object& arguments) {
  auto text = client::call_tool(m_port, tool, arguments);
  // The client folds an error result into its error value, so every failure
  // here counts as the call's.
  if (!text) return std::unexpected(ToolFailure{true, text.error().message});
  return std::move(*text);
}

base::Result<std::vector<protocol::WorkspaceInfo>> HttpLink::list_workspaces() {
  auto text = client::call_tool(m_port, "list_workspaces", {});
  if (!text) return std::unexpected(text.error());
  auto workspaces = protocol::parse_workspaces(*text);
  if (!workspaces) return base::fail("failed to parse workspaces: " + workspaces.error().message);
  return workspaces;
}

base::Result<std::string> HttpLink::download_blob(const std::string& workspace, const std::string& blob) {
  return download_blob_http(m_port, workspace, blob);
}

}  // namespace nuvrel::mirror
