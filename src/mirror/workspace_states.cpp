/*
 * Turns a workspace's tables into one JSON document and back, with each document stored under a
 * name derived from the workspace's GUID. Writing runs the tables through the section writers into
 * a string, then hands it to write_unless_unchanged, which can leave a file alone only because the
 * same tables give the same text. Loading lists the directory, passes each candidate through
 * load_one and drops a document as a whole when a part of it does not fit. The member names are
 * shared by the section writers and read_tables, so a renamed one has to change on both sides.
 */
#include "mirror/workspace_states.h"

#include "base/digest.h"
#include "base/files.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "mirror/state_dir.h"

#include <boost/json/array.hpp>

namespace nuvrel::mirror {

namespace fs = base::files;
namespace jr = base::json_read;
namespace json = boost::json;

namespace {

constexpr std::int64_t k_format_version = 1;

constexpr std::string_view k_states = "workspaces";

std::string states_dir(const std::string& root) { return fs::join(state_dir(root), k_states); }

// The map's key becomes the member name, so the GUID is not repeated inside the record; iterating
// a std::map gives the fixed order that the digest comparison of state files relies on.
void write_records(base::JsonWriter& w, const FileTable& files) {
  w.key("records").begin_object();
  for (const auto& [guid, f] : files) {
    w.key(guid).begin_object();
    w.key("dir").string(f.collection_dir).key("file").string(f.filename);
    w.key("modified").integer(f.modified).key("contentHash").integer(f.content_hash);
    w.key("diskMtime").integer(f.disk_mtime).key("collectionGuid").string(f.collection_guid);
    w.end_object();
  }
  w.end_object();
}

void write_blobs(base::JsonWriter& w, const WorkspaceTables& tables) {
  w.key("blobs").begin_array();
  for (const auto& guid : tables.blobs) w.string(guid);
  w.end_array();
  w.key("blobFiles").begin_object();
  for (const auto& [path, e] : tables.blob_files) {
    w.key(path).begin_object().key("blobGuid").string(e.blob_guid).key("mtime").integer(e.mtime).end_object();
  }
  w.end_object();
}

void write_collection_dirs(base::JsonWriter& w, const std::set<std::string>& dirs) {
  w.key("collectionDirs").begin_array();
  for (const auto& dir : dirs) w.string(dir);
  w.end_array();
}

void write_written(base::JsonWriter& w, const WrittenTable& written) {
  w.key("written").begin_object();
  for (const auto& [path, f] : written) {
    w.key(path).begin_object();
    // The mtime stays in nanoseconds because still_as_written compares it exactly; a rounded value
    // could miss the match and cause a needless write after a restart.
    w.key("digest").string(f.digest).key("size").integer(f.size).key("mtimeNs").integer(f.mtime_ns);
    w.end_object();
  }
  w.end_object();
}

/// Each member of `o[key]` (an object of objects) through `read`; false on
/// a member of the wrong type or a `read` that fails.
template <class Read>
bool each_member(const json::object& o, std::string_view key, Read read) {
  const auto* v = o.if_contains(key);
  // An absent or null section counts as empty, so a document without it can still load; a section
  // of another type rejects the document.
  if (v == nullptr || v->is_null()) return true;
  const auto* members = v->if_object();
  if (members == nullptr) return false;
  for (const auto& [name, value] : *members) {
    const auto* member = value.if_object();
    if (member == nullptr || !read(std::string(name), *member)) return false;
  }
  return true;
}

// May leave `t` half filled when it returns false, so the caller has to throw the tables away, as
// load_one does.
bool read_tables(const json::object& o, WorkspaceTables& t) {
  std::vector<std::string> blobs, dirs;
  if (!jr::get(o, "blobs", blobs) || !jr::get(o, "collectionDirs", dirs)) return false;
  t.blobs.insert(blobs.begin(), blobs.end());
  t.collection_dirs.insert(dirs.begin(), dirs.end());
  return each_member(o, "records",
                     [&](std::string guid, const json::object& r) {
                       KnownFile f;
                       // One record with an empty filename, or with a member that jr::get refuses,
                       // fails the whole document and not just that record.
                       if (!jr::get(r, "dir", f.collection_dir) || !jr::get(r, "file", f.filename) ||
                           !jr::get(r, "modified", f.modified) ||
                           !jr::get(r, "contentHash", f.content_hash) ||
                           !jr::get(r, "diskMtime", f.disk_mtime) ||
                           !jr::get(r, "collectionGuid", f.collection_guid) || f.filename.empty()) {
                         return false;
                       }
                       t.files.emplace(std::move(guid), std::move(f));
                       return true;
                     }) &&
         each_member(o, "blobFiles",
                     [&](std::string path, const json::object& e) {
                       BlobFileEntry entry;
                       if (!jr::get(e, "blobGuid", entry.blob_guid) || !jr::get(e, "mtime", entry.mtime))
                         return false;
                       t.blob_files.emplace(std::move(path), std::move(entry));
                       return true;
                     }) &&
         each_member(o, "written", [&](std::string path, const json::object& e) {
           WrittenFile f;
           if (!jr::get(e, "digest", f.digest) || !jr::get(e, "size", f.size) ||
               !jr::get(e, "mtimeNs", f.mtime_ns)) {
             return false;
           }
           t.written.emplace(std::move(path), std::move(f));
           return true;
         });
}

/// The state in the file `name` of the states directory, when usable.
std::optional<LoadedWorkspaceState> load_one(const std::string& dir, const std::string& name) {
  const auto path = fs::join(dir, name);
  auto text = fs::read_regular_file(path);
  if (!text) return std::nullopt;
  const auto stamp = fs::stamp_of(path);
  auto doc = jr::parse(*text);
  if (!stamp || !doc || !doc->is_object()) return std::nullopt;
  const auto& o = doc->as_object();
  LoadedWorkspaceState out;
  // `records` has to be present as an object, although each_member would let it be absent: a
  // document such as {"workspace":"A"} is not taken for a state without files.
  const auto* records = o.if_contains("records");
  // The name must be the digest of the workspace named inside, which also keeps two files from
  // claiming the same workspace.
  if (!jr::get(o, "workspace", out.workspace) || out.workspace.empty() || records == nullptr ||
      !records->is_object() || name != base::digest_hex(out.workspace) + ".json" ||
      !read_tables(o, out.tables)) {
    return std::nullopt;
  }
  // The digest covers the text as it was read, not a fresh serialization, so a file that differs
  // only in layout does not match at the next write_workspace_state and is written again.
  out.file = WrittenFile{base::digest_hex(*text), stamp->size, stamp->mtime_ns};
  return out;
}

}  // namespace

std::string workspace_state_path(const std::string& root, std::string_view workspace) {
  return fs::join(states_dir(root), base::digest_hex(workspace) + ".json");
}

std::string workspace_state_json(std::string_view workspace, const WorkspaceTables& tables) {
  base::JsonWriter w;
  // A rough size to spare regrowth, not a limit: 100 records reserve 256 + 16000 = 16256 bytes.
  // The other sections are not counted.
  w.reserve(256 + tables.files.size() * 160);
  w.begin_object();
  w.key("version").integer(k_format_version);
  w.key("workspace").string(workspace);
  write_records(w, tables.files);
  write_blobs(w, tables);
  write_collection_dirs(w, tables.collection_dirs);
  write_written(w, tables.written);
  w.end_object();
  return w.take();
}

base::Result<WriteOutcome> write_workspace_state(const std::string& root, std::string_view workspace,
                                                 const WorkspaceTables& tables, const WrittenFile* last) {
  if (auto ok = ensure_state_subdir(root, k_states); !ok) return std::unexpected(ok.error());
  return write_unless_unchanged(root, workspace_state_path(root, workspace), workspace_state_json(workspace, tables),
                                last);
}

std::vector<LoadedWorkspaceState> load_workspace_states(const std::string& root) {
  std::vector<LoadedWorkspaceState> out;
  const auto dir = states_dir(root);
  // Never through a link: what is read here must lie inside the root.
  if (fs::kind_of(state_dir(root)) != fs::Kind::directory || fs::kind_of(dir) != fs::Kind::directory) return out;
  auto entries = fs::list_dir(dir);
  // A directory that cannot be listed gives an empty result, just like a missing one, so the
  // caller cannot tell the two apart.
  if (!entries) return out;
  for (const auto& entry : *entries) {
    // Temporaries of an interrupted write begin with a dot and are no state.
    if (entry.kind != fs::Kind::file || entry.name.starts_with('.') || !entry.name.ends_with(".json"))
      continue;
    if (auto state = load_one(dir, entry.name)) out.push_back(std::move(*state));
  }
  return out;
}

}  // namespace nuvrel::mirror
