#pragma once

#include "base/result.h"
#include "mirror/browser_link.h"
#include "mirror/export_result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nuvrel::mirror {

/// Files asked for per page.
inline constexpr std::int64_t k_export_page_size = 500;
/// More pages than any real workspace has (five million files): a tab that
/// still says "more" after them is stuck.
inline constexpr std::int64_t k_max_export_pages = 10'000;

/// Fetches the whole export of one workspace, page by page, each request
/// carrying the same `known_files`. The answer is the first page with the
/// files of every later page appended (only `files` is read from those).
/// Nothing when the browser app says the workspace is not active. Fails on
/// the first page that fails, on a page that promises more but holds no
/// files, and past k_max_export_pages.
base::Result<std::optional<ExportResult>> fetch_export(BrowserLink& link, const boost::json::object& known_files,
                                                       const std::string& workspace_guid,
                                                       const std::string& workspace_name);

}  // namespace nuvrel::mirror
