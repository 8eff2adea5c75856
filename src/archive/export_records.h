#pragma once

#include "archive/export_key.h"
#include "base/result.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The two JSON members of an export archive that the commands rewrite.
/// Members not listed here are dropped on rewrite; both files are written
/// indented by two spaces, without a trailing newline.
namespace nuvrel::archive {

/// meta.json.
struct ExportMetaJson {
  std::string version;
  std::string date;  ///< canonical RFC 3339; the zero time when absent
  ExportKeyJsonV1 key;
  std::string custom_css;
};

base::Result<ExportMetaJson> parse_export_meta(std::string_view text);
std::string export_meta_to_json(const ExportMetaJson& meta);

/// One element of operations.json. `data` holds arbitrary JSON, written with
/// sorted member names and exact integers.
struct ExportOperationJsonV1 {
  std::string guid;
  std::optional<std::string> by_guid;  ///< null when absent
  std::string name;
  bool sudo = false;
  std::optional<boost::json::object> data;  ///< null when absent
  std::string meta;
  std::int64_t created_at = 0;
  std::int64_t server_created_at = 0;
};

base::Result<std::vector<ExportOperationJsonV1>> parse_export_operations(std::string_view text);
std::string export_operations_to_json(const std::vector<ExportOperationJsonV1>& operations);

}  // namespace nuvrel::archive
