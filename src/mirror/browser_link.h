#pragma once

#include "base/result.h"
#include "protocol/workspaces.h"

#include <boost/json/object.hpp>

#include <string>
#include <vector>

/// How the mirror reaches the browser app. The hub answers in process; the
/// standalone command goes through a running hub over HTTP. The sync itself
/// never knows which.
namespace nuvrel::mirror {

/// Where the sync tells an inactive workspace and how loudly it reports a
/// collection directory it cannot create: the two ways the standalone
/// command's sync differs from the hub's.
struct SyncPolicy {
  enum class NotActive {
    /// The answer's text says "Workspace not active" (the hub's tab answers
    /// so in place of an export).
    in_answer,
    /// The call fails with an error that says "not active" (the hub's
    /// routing finds no tab holding the workspace).
    in_call_error,
  };
  NotActive not_active = NotActive::in_answer;
  bool log_collection_dir_failures = true;
};

/// Why a tool call produced no text.
struct ToolFailure {
  /// The request never got an answer (no tab, time-out, hub unreachable);
  /// otherwise the answer was unreadable or the tool reported an error.
  bool call_failed = true;
  std::string message;
};

template <class T>
using ToolResult = std::expected<T, ToolFailure>;

class BrowserLink {
 public:
  virtual ~BrowserLink() = default;

  /// The text of the first content item of the tool's result.
  virtual ToolResult<std::string> call_tool(const std::string& tool, const boost::json::object& arguments) = 0;
  /// The organization's workspaces, in the order the browser app gives them.
  virtual base::Result<std::vector<protocol::WorkspaceInfo>> list_workspaces() = 0;
  /// The bytes of one attachment, through the hub's /blob/download.
  virtual base::Result<std::string> download_blob(const std::string& workspace, const std::string& blob) = 0;
  /// The organization id of its hello, or "" when it is gone (or unknown).
  virtual std::string org_id() = 0;
  /// Whether the organization is still connected.
  virtual bool connected() = 0;
  virtual SyncPolicy policy() const = 0;
};

}  // namespace nuvrel::mirror
