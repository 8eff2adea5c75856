#pragma once

#include "mirror/browser_link.h"

#include <cstdint>

namespace nuvrel::mirror {

/// The standalone command's way to the browser app: every call goes through
/// the running hub's MCP endpoint on `port`, which routes it, and
/// attachments come from that hub's /blob/download. It speaks for whichever
/// organizations the hub has, so it reports no organization id.
class HttpLink final : public BrowserLink {
 public:
  explicit HttpLink(std::int64_t port) : m_port(port) {}

  ToolResult<std::string> call_tool(const std::string& tool, const boost::json::object& arguments) override;
  base::Result<std::vector<protocol::WorkspaceInfo>> list_workspaces() override;
  base::Result<std::string> download_blob(const std::string& workspace, const std::string& blob) override;
  std::string org_id() override { return {}; }
  bool connected() override { return true; }
  SyncPolicy policy() const override {
    return {.not_active = SyncPolicy::NotActive::in_call_error, .log_collection_dir_failures = false};
  }

 private:
  std::int64_t m_port;
};

}  // namespace nuvrel::mirror
