#pragma once

#include "mirror/blob_download.h"
#include "mirror/browser_link.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nuvrel::test {

/// A BrowserLink that answers from a script: the export pages in order of
/// their offset (or a function of the request), attachments from a table,
/// and records what the sync asked for.
class ScriptedLink final : public mirror::BrowserLink {
 public:
  using Answer = mirror::ToolResult<std::string>;

  /// Page i answers offset 500 * i; past the last page, the last again.
  std::vector<std::string> pages;
  /// When set, answers every export call instead of `pages`.
  std::function<Answer(const boost::json::object& arguments)> answer;
  std::map<std::string, std::string> blobs;
  /// When set, attachments come over HTTP from this port instead.
  std::optional<std::int64_t> blob_port;
  std::vector<protocol::WorkspaceInfo> workspaces;
  std::string org = "org-1";
  mirror::SyncPolicy sync_policy{};

  std::vector<boost::json::object> calls;
  std::vector<std::string> downloads;

  Answer call_tool(const std::string& tool, const boost::json::object& arguments) override {
    if (tool != "_internal_export_workspace_markdown") return std::unexpected(mirror::ToolFailure{true, "no " + tool});
    calls.push_back(arguments);
    if (answer) return answer(arguments);
    const auto index = static_cast<std::size_t>(arguments.at("offset").to_number<std::int64_t>() / 500);
    return pages.at(std::min(index, pages.size() - 1));
  }
  base::Result<std::vector<protocol::WorkspaceInfo>> list_workspaces() override { return workspaces; }
  base::Result<std::string> download_blob(const std::string& workspace, const std::string& blob) override {
    downloads.push_back(blob);
    if (blob_port) return mirror::download_blob_http(*blob_port, workspace, blob);
    auto it = blobs.find(blob);
    if (it == blobs.end()) return base::fail("HTTP 404");
    return it->second;
  }
  std::string org_id() override { return org; }
  bool connected() override { return true; }
  mirror::SyncPolicy policy() const override { return sync_policy; }

  /// The known_files argument of call `i`.
  const boost::json::object& known_files(std::size_t i = 0) const { return calls.at(i).at("known_files").as_object(); }
};

}  // namespace nuvrel::test
