/*
 * Turns the sync tables into JSON text and back. The write helpers share one JsonWriter and append
 * their members in call order; the text is then stamped with the time and put on disk. Loading
 * takes back the workspace, the records and the blob tables, while version, org, lastSync and
 * collections are only written. A malformed record or blob entry rejects the whole load, so
 * half-filled tables never reach the caller.
 */
#include "mirror/sidecar.h"

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/platform.h"
#include "mirror/state_dir.h"

#include <boost/json/array.hpp>

#include <ctime>
#include <fmt/format.h>

namespace nuvrel::mirror {

namespace fs = base::files;
namespace jr = base::json_read;

namespace {

std::string utc_now_rfc3339() {
  const std::time_t now = std::time(nullptr);
  const std::tm tm = base::platform::utc_time(now);
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 come out as "2025-01".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void write_records(base::JsonWriter& w, const FileTable& files) {
  w.key("records").begin_object();
  for (const auto& [guid, file] : files) {
    w.key(guid).begin_object();
    // Directory and file name are stored as one path, which read_record splits again at the last
    // slash; this works as long as the file name holds no slash.
    w.key("path").string(file.collection_dir + "/" + file.filename);
    w.key("contentHash").integer(file.content_hash);
    w.key("diskMtime").integer(file.disk_mtime);
    if (!file.collection_guid.empty()) w.key("collectionGuid").string(file.collection_guid);
    w.end_object();
  }
  w.end_object();
}

void write_collections(base::JsonWriter& w, const std::vector<CollectionMeta>& collections) {
  // The map sorts by GUID and keeps one entry for each: with (g1, "A") followed by (g1, "B") the
  // path written is "B". Entries lacking a GUID or a directory name are left out.
  std::map<std::string, std::string> by_guid;
  for (const auto& c : collections) {
    if (!c.guid.empty() && !c.dir_name.empty()) by_guid[c.guid] = c.dir_name;
  }
  w.key("collections").begin_object();
  for (const auto& [guid, dir] : by_guid) w.key(guid).begin_object().key("path").string(dir).end_object();
  w.end_object();
}

void write_blobs(base::JsonWriter& w, const WorkspaceTables& tables) {
  // An empty table leaves its member out altogether, unlike records and collections, which are
  // written even when empty.
  if (!tables.blobs.empty()) {
    w.key("blobs").begin_array();
    for (const auto& guid : tables.blobs) w.string(guid);
    w.end_array();
  }
  if (!tables.blob_files.empty()) {
    w.key("blobFiles").begin_object();
    for (const auto& [path, entry] : tables.blob_files) {
      w.key(path).begin_object().key("blobGuid").string(entry.blob_guid).key("mtime").integer(entry.mtime).end_object();
    }
    w.end_object();
  }
}

// Has two ways to say no: false means a malformed record and makes load_sidecar give up, while
// true with `keep` unset means a path without a slash, which drops just this record. "a/b/x.md"
// splits into the directory "a/b" and the file "x.md".
bool read_record(const boost::json::object& o, KnownFile& file, bool& keep) {
  std::string path;
  if (!jr::get(o, "path", path) || !jr::get(o, "contentHash", file.content_hash) ||
      !jr::get(o, "diskMtime", file.disk_mtime) || !jr::get(o, "collectionGuid", file.collection_guid)) {
    return false;
  }
  const auto slash = path.rfind('/');
  keep = slash != std::string::npos;
  if (keep) {
    file.collection_dir = path.substr(0, slash);
    file.filename = path.substr(slash + 1);
  }
  return true;
}

bool read_blob_files(const boost::json::object& o, BlobFileTable& out) {
  for (const auto& [path, value] : o) {
    const auto* entry = value.if_object();
    if (entry == nullptr) return false;
    BlobFileEntry e;
    if (!jr::get(*entry, "blobGuid", e.blob_guid) || !jr::get(*entry, "mtime", e.mtime)) return false;
    out[std::string(path)] = std::move(e);
  }
  return true;
}

}  // namespace

std::string sidecar_json(std::string_view org, std::string_view workspace, std::string_view last_sync,
                         const WorkspaceTables& tables, const std::vector<CollectionMeta>& collections) {
  base::JsonWriter w("\t");
  w.begin_object();
  w.key("version").integer(2);
  w.key("org").string(org);
  w.key("workspace").string(workspace);
  w.key("lastSync").string(last_sync);
  write_records(w, tables.files);
  write_collections(w, collections);
  write_blobs(w, tables);
  w.end_object();
  return w.take();
}

base::Status write_sidecar(const std::string& root, std::string_view org, std::string_view workspace,
                           const WorkspaceTables& tables, const std::vector<CollectionMeta>& collections) {
  // The directory has to exist before either file is written into it.
  if (auto ok = ensure_state_dir(root); !ok) return ok;
  const std::string dir = state_dir(root);
  const auto text = sidecar_json(org, workspace, utc_now_rfc3339(), tables, collections);
  if (auto ok = write_mirror_file(root, fs::join(dir, "state.json"), text); !ok) return ok;
  const std::string gitignore = fs::join(dir, ".gitignore");
  // The pattern "*" keeps git from picking up anything in the state directory, this file included.
  // An existing one is left as it is, and a failed write is ignored because the state is already
  // saved by then.
  if (!fs::path_exists(gitignore)) (void)write_mirror_file_once(root, gitignore, "*\n");
  return {};
}

std::optional<LoadedSidecar> load_sidecar(const std::string& root) {
  auto text = read_state_file(root, "state.json");
  if (!text) return std::nullopt;
  auto doc = jr::parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto& o = doc->as_object();
  LoadedSidecar out;
  // Held as a plain value so that the is_object test below can turn down null or another type; an
  // empty object passes and gives no records.
  boost::json::value records;
  std::vector<std::string> blobs;
  boost::json::object blob_files;
  if (!jr::get(o, "workspace", out.workspace) || !jr::get(o, "records", records) || !jr::get(o, "blobs", blobs) ||
      !jr::get(o, "blobFiles", blob_files)) {
    return std::nullopt;
  }
  if (out.workspace.empty() || !records.is_object()) return std::nullopt;
  for (const auto& [guid, value] : records.as_object()) {
    const auto* record = value.if_object();
    KnownFile file;
    bool keep = false;
    if (record == nullptr || !read_record(*record, file, keep)) return std::nullopt;
    if (keep) out.tables.files[std::string(guid)] = std::move(file);
  }
  out.tables.blobs.insert(blobs.begin(), blobs.end());
  if (!read_blob_files(blob_files, out.tables.blob_files)) return std::nullopt;
  return out;
}

}  // namespace nuvrel::mirror
