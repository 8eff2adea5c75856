#pragma once

#include "support/fake_tab.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::test {

/// A workspace as a fake tab serves it to the mirror.
struct TabWorkspace {
  struct Page {
    std::string guid;
    std::string collection_dir;
    std::string filename;
    std::string content;
    std::int64_t modified = 1;
  };
  struct Blob {
    std::string guid;
    std::string filename;
    std::string bytes;
  };
  std::string guid;
  std::string name;
  std::vector<Page> pages;
  std::vector<Blob> blobs;
  /// Answered in place of the export when set ("Workspace not active").
  std::string refusal;
  /// Whether the refusal comes as a tool result marked as an error.
  bool refusal_is_error = true;
  /// Sent whole with every first page, as the app sends plugin files
  /// (`guid` and `modified` unused).
  std::vector<Page> plugins;
};

/// The contentHash the fake tab gives a page (32-bit FNV-1a).
std::int64_t content_hash(std::string_view content);

/// Makes `tab` answer like the browser app for the mirror: list_workspaces,
/// _internal_export_workspace_markdown (pages of `limit` from `offset`;
/// a page the mirror knows with the same `modified` or contentHash is left
/// out, as the app does; a known page under another name is renamed on the
/// first page; every plugin file on the first page) and
/// download_file. Other tools get "unknown tool".
/// The workspaces are shared with the tab, so a test may change them between
/// syncs through the returned pointer.
std::shared_ptr<std::vector<TabWorkspace>> serve_workspaces(FakeTab& tab, std::vector<TabWorkspace> workspaces);

}  // namespace nuvrel::test
