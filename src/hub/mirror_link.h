#pragma once

#include "mirror/browser_link.h"

#include <string>

namespace nuvrel::hub {

class Hub;

/// The hub's mirror reaching one organization in process: tool calls are
/// forwarded to that tab with the hub's long time-out (blocking, so never
/// from an io thread), attachments come over HTTP from the hub's own bound
/// MCP port, as any client would fetch them.
class MirrorLink final : public mirror::BrowserLink {
 public:
  MirrorLink(Hub& hub, std::string org) : m_hub(hub), m_org(std::move(org)) {}

  mirror::ToolResult<std::string> call_tool(const std::string& tool, const boost::json::object& arguments) override;
  base::Result<std::vector<protocol::WorkspaceInfo>> list_workspaces() override;
  base::Result<std::string> download_blob(const std::string& workspace, const std::string& blob) override;
  std::string org_id() override;
  bool connected() override;
  mirror::SyncPolicy policy() const override { return {}; }

 private:
  Hub& m_hub;
  std::string m_org;
};

}  // namespace nuvrel::hub
