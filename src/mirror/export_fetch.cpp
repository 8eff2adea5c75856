#include "mirror/export_fetch.h"

#include "mirror/mirror_log.h"

#include <fmt/format.h>

#include <iterator>

namespace nuvrel::mirror {

namespace {

constexpr const char* k_export_tool = "_internal_export_workspace_markdown";

/// One page's answer; nothing when the workspace is not active.
base::Result<std::optional<ExportResult>> fetch_page(BrowserLink& link, const boost::json::object& arguments,
                                                     const std::string& guid, const std::string& name) {
  const auto policy = link.policy().not_active;
  auto text = link.call_tool(k_export_tool, arguments);
  if (!text) {
    if (policy == SyncPolicy::NotActive::in_call_error && text.error().message.find("not active") != std::string::npos) {
      verbose_log("[mdmirror] Workspace {} ({}) not active, skipping", name, guid);
      return std::optional<ExportResult>{};
    }
    // When the call itself went through, the message already describes the tool's error and is
    // passed on as it is; the prefix marks calls that got no answer.
    if (!text.error().call_failed) return base::fail(text.error().message);
    return base::fail(std::string("failed to call ") + k_export_tool + ": " + text.error().message);
  }
  auto page = parse_export_result(*text);
  // The tab answers in words when the workspace is not open; a real export
  // whose page content happens to carry the phrase is still an export.
  if (!page && policy == SyncPolicy::NotActive::in_answer && text->find("Workspace not active") != std::string::npos) {
    verbose_log("[mdmirror] Workspace {} ({}) not active in any tab, skipping", name, guid);
    return std::optional<ExportResult>{};
  }
  if (!page) return base::fail("failed to parse export data: " + page.error().message);
  return std::optional<ExportResult>(std::move(*page));
}

}  // namespace

base::Result<std::optional<ExportResult>> fetch_export(BrowserLink& link, const boost::json::object& known_files,
                                                       const std::string& workspace_guid,
                                                       const std::string& workspace_name) {
  boost::json::object arguments{{"workspace", workspace_guid},
                                {"known_files", known_files},
                                {"limit", k_export_page_size},
                                {"offset", 0}};
  std::optional<ExportResult> first;
  for (std::int64_t offset = 0, pages = 1;; offset += k_export_page_size, ++pages) {
    arguments["offset"] = offset;
    auto page = fetch_page(link, arguments, workspace_guid, workspace_name);
    if (!page) return std::unexpected(page.error());
    if (!*page) return std::optional<ExportResult>{};
    const bool has_more = (*page)->has_more;
    const bool empty = (*page)->files.empty();
    if (!first) {
      first = std::move(**page);
      if (first->total_files > k_export_page_size) {
        verbose_log("[mdmirror] Large export: {} files, fetching in pages of {}", first->total_files,
                    k_export_page_size);
      }
    } else {
      auto& files = (*page)->files;
      first->files.insert(first->files.end(), std::make_move_iterator(files.begin()),
                          std::make_move_iterator(files.end()));
    }
    if (!has_more) break;
    // A tab that keeps saying "more" without giving any would hold the sync
    // (and every sync after it) for ever. `total_files` is no bound: tabs
    // leave it out or count something else.
    if (empty) {
      return base::fail(
          fmt::format("export paging stopped advancing at offset {}: a page promised more but held no files", offset));
    }
    if (pages >= k_max_export_pages) {
      return base::fail(fmt::format("export paging stopped after {} pages, still promising more", pages));
    }
  }
  return first;
}

}  // namespace nuvrel::mirror
