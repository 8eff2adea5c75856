#pragma once

#include "base/result.h"
#include "mirror/tables.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace nuvrel::mirror {

/// The mirror engine of one mirror root: the per-workspace tables of what it
/// wrote, guarded by one lock, and the lock that keeps whole sync runs apart.
/// The hub has one for the process; each standalone run has its own.
class FileSyncer {
 public:
  /// `dir` must be absolute already.
  FileSyncer(std::string dir, bool force_dir);
  FileSyncer(const FileSyncer&) = delete;
  FileSyncer& operator=(const FileSyncer&) = delete;

  const std::string& dir() const { return m_dir; }

  /// Creates the root (with parents, 0755) and refuses a non-empty one that
  /// is no mirror yet, unless forced; then makes .nuvrel (refusing one that
  /// is a link or no directory) and clears its temporaries.
  base::Status init_dir();

  /// Restores the tables at start: every workspace from its own state file,
  /// and the one in the main state file when it has none of its own; when
  /// there is no usable state at all, by reading the GUIDs of the markdown
  /// files one level below the root.
  void scan_existing_files();

  /// Held for the whole of one sync run, so that runs never overlap.
  std::mutex& sync_mutex() { return m_sync_mu; }

  /// Copies of one workspace's tables (empty when it has none).
  WorkspaceTables tables(const std::string& workspace) const;
  FileTable files(const std::string& workspace) const;
  std::optional<KnownFile> find_file(const std::string& workspace, const std::string& guid) const;
  void store_file(const std::string& workspace, const std::string& guid, KnownFile file);
  /// Removes the entry, when the workspace has a table.
  void forget_file(const std::string& workspace, const std::string& guid);
  bool has_blob(const std::string& workspace, const std::string& blob) const;
  void add_blob(const std::string& workspace, const std::string& blob);
  BlobFileTable blob_files(const std::string& workspace) const;
  void set_blob_files(const std::string& workspace, BlobFileTable table);
  /// The plugin and collection files last written for the workspace.
  WrittenTable written(const std::string& workspace) const;
  void set_written(const std::string& workspace, WrittenTable table);
  void set_collection_dirs(const std::string& workspace, std::set<std::string> dirs);
  /// The collection directories every other workspace had in its last
  /// answer: directories of the shared root that this workspace's sync must
  /// not take for orphans.
  std::set<std::string> other_collection_dirs(const std::string& workspace) const;
  /// Goes up with every change to the workspace's tables, so that its own
  /// state file is put together again only after one.
  std::uint64_t revision(const std::string& workspace) const;
  /// The workspace's own state file as last written or read, and the
  /// revision of the tables it holds.
  struct SavedState {
    WrittenFile file;
    std::uint64_t revision = 0;
  };
  std::optional<SavedState> saved_state(const std::string& workspace) const;
  void set_saved_state(const std::string& workspace, SavedState state);
  /// Number of entries per workspace key (for the start-up log and tests).
  std::map<std::string, std::size_t> file_counts() const;

 private:
  base::Status check_root_is_mirror() const;
  void scan_collections();
  /// Installs a restored workspace's tables (the lock held).
  void restore(const std::string& workspace, WorkspaceTables tables);

  mutable std::mutex m_mu;
  std::string m_dir;
  std::map<std::string, FileTable> m_known_files;
  std::map<std::string, BlobSet> m_known_blobs;
  std::map<std::string, BlobFileTable> m_known_blob_files;
  std::map<std::string, WrittenTable> m_written;
  std::map<std::string, std::set<std::string>> m_collection_dirs;
  std::map<std::string, SavedState> m_saved_states;
  std::map<std::string, std::uint64_t> m_revisions;
  std::mutex m_sync_mu;
  bool m_force_dir;
};

/// The bucket of files found by the start-up scan: no workspace reads it.
inline constexpr const char* k_unknown_workspace = "__unknown__";

}  // namespace nuvrel::mirror
