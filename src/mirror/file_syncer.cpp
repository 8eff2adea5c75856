/*
 * Holds in memory, per workspace, what has been written under one mirror root, and decides whether
 * a directory may serve as that root. At start, init_dir accepts and prepares the directory, and
 * scan_existing_files fills the tables from saved state or, failing that, from the pages on disk.
 * Afterwards the setters change single tables and raise the workspace's revision, while the
 * getters hand out copies, both under m_mu. Comparing that revision with the one kept in a
 * SavedState tells whether the workspace's state file is out of date.
 */
#include "mirror/file_syncer.h"

#include "base/files.h"
#include "base/log.h"
#include "mirror/guid_lookup.h"
#include "mirror/path_safety.h"
#include "mirror/sidecar.h"
#include "mirror/state_dir.h"
#include "mirror/workspace_states.h"

#include <fmt/format.h>

namespace nuvrel::mirror {

namespace fs = base::files;

FileSyncer::FileSyncer(std::string dir, bool force_dir) : m_dir(std::move(dir)), m_force_dir(force_dir) {}

base::Status FileSyncer::init_dir() {
  if (auto ok = fs::make_dirs(m_dir, 0755); !ok) {
    return base::fail(fmt::format("failed to create sync directory {}: {}", m_dir, ok.error().message));
  }
  // This check has to come before prepare_state_dir: once .nuvrel exists, any root would count as
  // a mirror. Forcing skips only this check, so prepare_state_dir can still refuse the root.
  if (!m_force_dir) {
    if (auto accepted = check_root_is_mirror(); !accepted) return accepted;
  }
  // Made at once, so that a first sync killed before its state file still
  // leaves a root the next start accepts; and cleared of what a killed
  // process left half-written.
  return prepare_state_dir(m_dir);
}

// Names starting with a dot don't count as content, so a root with just .git and .DS_Store passes
// with visible at 0, while a single x.md without .nuvrel is refused. The mark goes by name alone;
// what kind of entry .nuvrel is gets settled later, in prepare_state_dir.
base::Status FileSyncer::check_root_is_mirror() const {
  auto entries = fs::list_dir(m_dir);
  if (!entries) return base::fail(fmt::format("cannot read directory {}: {}", m_dir, entries.error().message));
  bool marked = false;
  std::size_t visible = 0;
  for (const auto& entry : *entries) {
    if (entry.name == ".nuvrel") marked = true;
    if (!entry.name.starts_with('.')) ++visible;
  }
  if (visible > 0 && !marked) {
    return base::fail(fmt::format(
        "directory {} is not empty and does not contain a .nuvrel/ folder. Use --force-directory to override", m_dir));
  }
  return {};
}

void FileSyncer::scan_existing_files() {
  auto states = load_workspace_states(m_dir);
  auto loaded = load_sidecar(m_dir);
  // Either source alone is enough to skip the scan, even one that holds no records. The scan takes
  // m_mu itself, so it must be called before the lock below is taken.
  if (states.empty() && !loaded) {
    scan_collections();
    return;
  }
  {
    std::lock_guard lock(m_mu);
    for (auto& state : states) {
      restore(state.workspace, std::move(state.tables));
      // Restoring doesn't raise the revision, so a workspace loaded here starts at 0 in both
      // m_revisions and its SavedState. The two stay equal, and the file just read counts as
      // current, until the first setter changes something.
      m_saved_states[state.workspace] = SavedState{std::move(state.file), m_revisions[state.workspace]};
    }
    // A workspace's own state file is written just before the main one and
    // holds more (the offered `modified` values, the written digests); the
    // main one still serves a mirror written before there were states of
    // every workspace.
    if (loaded && !m_known_files.contains(loaded->workspace)) restore(loaded->workspace, std::move(loaded->tables));
  }
  // The lock is released by now, and must be: file_counts and tables each take m_mu, which is not
  // recursive.
  auto& log = base::log();
  if (log.verbose()) {
    for (const auto& [workspace, count] : file_counts()) {
      log.printf("[mdmirror] Loaded sidecar for workspace {} ({} files, {} blobs)", workspace, count,
                 tables(workspace).blobs.size());
    }
  }
}

// The file table is installed even when empty, because scan_existing_files uses its presence to
// tell that a workspace came from its own state file. The other tables are skipped when empty,
// since the getters return the same for an absent table as for an empty one.
void FileSyncer::restore(const std::string& workspace, WorkspaceTables tables) {
  m_known_files[workspace] = std::move(tables.files);
  if (!tables.blobs.empty()) m_known_blobs[workspace] = std::move(tables.blobs);
  if (!tables.blob_files.empty()) m_known_blob_files[workspace] = std::move(tables.blob_files);
  if (!tables.written.empty()) m_written[workspace] = std::move(tables.written);
  if (!tables.collection_dirs.empty()) m_collection_dirs[workspace] = std::move(tables.collection_dirs);
}

// Rebuilds a minimal file table from the GUIDs in the pages' front matter. Which workspace a page
// belongs to can't be told from that, so all go under k_unknown_workspace. Directories and pages
// that can't be read are passed over, so one bad entry doesn't stop the scan.
void FileSyncer::scan_collections() {
  auto entries = fs::list_dir(m_dir);
  if (!entries) {
    base::log().printf("[mdmirror] Failed to read sync directory: {}", entries.error().message);
    return;
  }
  std::size_t found = 0;
  std::lock_guard lock(m_mu);
  for (const auto& dir : *entries) {
    // A link to a directory is not followed: it may lead out of the root.
    if (dir.kind != fs::Kind::directory || dir.name == "files" || dir.name == "trashed" || dir.name.starts_with('.')) {
      continue;
    }
    const std::string dir_path = fs::join(m_dir, dir.name);
    auto files = fs::list_dir(dir_path);
    if (!files) continue;
    for (const auto& file : *files) {
      if (file.kind != fs::Kind::file || file_extension(file.name) != ".md") continue;
      const std::string path = fs::join(dir_path, file.name);
      auto content = fs::read_file(path);
      if (!content) continue;
      auto guid = extract_guid_from_frontmatter(*content);
      auto mtime = fs::mtime_ms(path);
      if (guid.empty() || !mtime) continue;
      KnownFile& known = m_known_files[k_unknown_workspace][guid];
      // Two pages may carry the same GUID. The later one replaces the earlier entry whole, so no
      // field of the first survives, yet both are counted in found.
      known = KnownFile{};
      // Milliseconds become whole seconds here: 1700000000123 is stored as 1700000000.
      known.modified = *mtime / 1000;
      known.filename = file.name;
      known.collection_dir = dir.name;
      ++found;
    }
  }
  if (found > 0) base::log().printf("[mdmirror] Found {} existing markdown files (no sidecar found)", found);
}

// All five tables are copied under one lock, so they belong to the same moment. Calling files,
// written and the rest one after another could mix tables from before and after a change.
WorkspaceTables FileSyncer::tables(const std::string& workspace) const {
  std::lock_guard lock(m_mu);
  WorkspaceTables out;
  if (auto it = m_known_files.find(workspace); it != m_known_files.end()) out.files = it->second;
  if (auto it = m_known_blobs.find(workspace); it != m_known_blobs.end()) out.blobs = it->second;
  if (auto it = m_known_blob_files.find(workspace); it != m_known_blob_files.end()) out.blob_files = it->second;
  if (auto it = m_written.find(workspace); it != m_written.end()) out.written = it->second;
  if (auto it = m_collection_dirs.find(workspace); it != m_collection_dirs.end()) out.collection_dirs = it->second;
  return out;
}

FileTable FileSyncer::files(const std::string& workspace) const {
  std::lock_guard lock(m_mu);
  auto it = m_known_files.find(workspace);
  return it == m_known_files.end() ? FileTable{} : it->second;
}

std::optional<KnownFile> FileSyncer::find_file(const std::string& workspace, const std::string& guid) const {
  std::lock_guard lock(m_mu);
  auto table = m_known_files.find(workspace);
  if (table == m_known_files.end()) return std::nullopt;
  auto it = table->second.find(guid);
  if (it == table->second.end()) return std::nullopt;
  return it->second;
}

// Raises the revision even when the entry is the same as before, unlike the setters that take a
// whole table.
void FileSyncer::store_file(const std::string& workspace, const std::string& guid, KnownFile file) {
  std::lock_guard lock(m_mu);
  m_known_files[workspace][guid] = std::move(file);
  ++m_revisions[workspace];
}

void FileSyncer::forget_file(const std::string& workspace, const std::string& guid) {
  std::lock_guard lock(m_mu);
  if (auto it = m_known_files.find(workspace); it != m_known_files.end() && it->second.erase(guid) > 0) {
    ++m_revisions[workspace];
  }
}

bool FileSyncer::has_blob(const std::string& workspace, const std::string& blob) const {
  std::lock_guard lock(m_mu);
  auto it = m_known_blobs.find(workspace);
  return it != m_known_blobs.end() && it->second.contains(blob);
}

// A blob already in the set leaves the revision alone, so meeting it again does not make the saved
// state look stale.
void FileSyncer::add_blob(const std::string& workspace, const std::string& blob) {
  std::lock_guard lock(m_mu);
  if (m_known_blobs[workspace].insert(blob).second) ++m_revisions[workspace];
}

BlobFileTable FileSyncer::blob_files(const std::string& workspace) const {
  std::lock_guard lock(m_mu);
  auto it = m_known_blob_files.find(workspace);
  return it == m_known_blob_files.end() ? BlobFileTable{} : it->second;
}

void FileSyncer::set_blob_files(const std::string& workspace, BlobFileTable table) {
  std::lock_guard lock(m_mu);
  // A workspace without a table gets an empty one here. Setting an empty table on it then compares
  // equal and returns without raising the revision.
  auto& current = m_known_blob_files[workspace];
  if (current == table) return;
  current = std::move(table);
  ++m_revisions[workspace];
}

WrittenTable FileSyncer::written(const std::string& workspace) const {
  std::lock_guard lock(m_mu);
  auto it = m_written.find(workspace);
  return it == m_written.end() ? WrittenTable{} : it->second;
}

void FileSyncer::set_written(const std::string& workspace, WrittenTable table) {
  std::lock_guard lock(m_mu);
  auto& current = m_written[workspace];
  if (current == table) return;
  current = std::move(table);
  ++m_revisions[workspace];
}

void FileSyncer::set_collection_dirs(const std::string& workspace, std::set<std::string> dirs) {
  std::lock_guard lock(m_mu);
  auto& current = m_collection_dirs[workspace];
  if (current == dirs) return;
  current = std::move(dirs);
  ++m_revisions[workspace];
}

// A directory that this workspace shares with another stays in the result. With A holding Notes
// and Old, and B holding Notes, the answer for B is both Notes and Old.
std::set<std::string> FileSyncer::other_collection_dirs(const std::string& workspace) const {
  std::lock_guard lock(m_mu);
  std::set<std::string> out;
  for (const auto& [other, dirs] : m_collection_dirs) {
    if (other != workspace) out.insert(dirs.begin(), dirs.end());
  }
  return out;
}

std::uint64_t FileSyncer::revision(const std::string& workspace) const {
  std::lock_guard lock(m_mu);
  auto it = m_revisions.find(workspace);
  return it == m_revisions.end() ? 0 : it->second;
}

std::optional<FileSyncer::SavedState> FileSyncer::saved_state(const std::string& workspace) const {
  std::lock_guard lock(m_mu);
  auto it = m_saved_states.find(workspace);
  if (it == m_saved_states.end()) return std::nullopt;
  return it->second;
}

// The revision comes from the caller and should be one read no later than the tables that went
// into the file. Taking the current one here would mark a change made during the write as already
// saved.
void FileSyncer::set_saved_state(const std::string& workspace, SavedState state) {
  std::lock_guard lock(m_mu);
  m_saved_states[workspace] = std::move(state);
}

std::map<std::string, std::size_t> FileSyncer::file_counts() const {
  std::lock_guard lock(m_mu);
  std::map<std::string, std::size_t> out;
  for (const auto& [workspace, table] : m_known_files) out[workspace] = table.size();
  return out;
}

}  // namespace nuvrel::mirror
