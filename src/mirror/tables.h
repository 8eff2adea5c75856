#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

/// What the mirror remembers about the files it wrote.
namespace nuvrel::mirror {

/// One markdown file the mirror wrote for a record.
struct KnownFile {
  /// The browser app's `modified`, echoed back unchanged; 0 after a restore
  /// from the state file; a found file's mtime in Unix seconds.
  std::int64_t modified = 0;
  std::string filename;
  /// Empty when the file lies in the root.
  std::string collection_dir;
  std::string collection_guid;
  std::int64_t content_hash = 0;
  /// The file's mtime right after the mirror wrote it, Unix milliseconds.
  std::int64_t disk_mtime = 0;
};

/// One attachment file the mirror wrote.
struct BlobFileEntry {
  std::string blob_guid;
  /// The file's mtime right after it was written, Unix milliseconds.
  std::int64_t mtime = 0;

  bool operator==(const BlobFileEntry&) const = default;
};

/// A file the mirror wrote whole (a plugin file, a .collection.json, a
/// workspace's state): its bytes' digest and the stamp it had right after,
/// so that the same bytes are not written again while it stays as it was.
struct WrittenFile {
  std::string digest;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const WrittenFile&) const = default;
};

/// A collection's directory name and GUID, as the export answer lists them.
struct CollectionMeta {
  std::string dir_name;
  std::string guid;
};

/// Record GUID → file.
using FileTable = std::map<std::string, KnownFile>;
/// Blob GUIDs already downloaded.
using BlobSet = std::set<std::string>;
/// "files/<name>" → attachment.
using BlobFileTable = std::map<std::string, BlobFileEntry>;

/// Path relative to the root ("Notes/.collection.json") → what was written.
using WrittenTable = std::map<std::string, WrittenFile>;

/// What the mirror keeps of one workspace.
struct WorkspaceTables {
  FileTable files;
  BlobSet blobs;
  BlobFileTable blob_files;
  /// Plugin files and .collection.json files as last written.
  WrittenTable written;
  /// The collection directories of the workspace's last answer.
  std::set<std::string> collection_dirs;
};

}  // namespace nuvrel::mirror
