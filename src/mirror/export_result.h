#pragma once

#include "base/result.h"
#include "mirror/tables.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The answer of _internal_export_workspace_markdown, one page of it.
namespace nuvrel::mirror {

struct ExportFile {
  std::string guid;
  std::string filename;
  std::string collection_dir;
  std::string content;
  std::int64_t modified = 0;
  std::string collection_guid;
  std::int64_t content_hash = 0;
};

struct RenameEntry {
  std::string from;
  std::string to;
};

struct BlobRef {
  std::string guid;
  std::string filename;
  std::string local_path;
};

struct ExportResult {
  std::string workspace_guid;
  std::string workspace_dir;
  std::int64_t total_records = 0;
  std::int64_t total_files = 0;
  std::int64_t updated_files = 0;
  std::int64_t trashed_guids = 0;
  bool has_more = false;
  std::vector<ExportFile> files;
  std::vector<ExportFile> plugin_files;
  std::vector<std::string> trash;
  std::vector<RenameEntry> rename_files;
  std::vector<RenameEntry> rename_collection_dirs;
  std::vector<std::string> collection_dirs;
  std::vector<BlobRef> blob_refs;
  std::vector<CollectionMeta> collection_meta;
};

/// Reads one page; a member of the wrong JSON type fails the whole read, and
/// so does an object without any member of an export answer.
base::Result<ExportResult> parse_export_result(std::string_view text);

/// The `known_files` argument: per record GUID its modified, filename and
/// collection_dir, plus collection_guid and contentHash when set.
boost::json::object known_files_argument(const FileTable& files);

}  // namespace nuvrel::mirror
