/*
 * Turns the text of an export answer into an ExportResult and, in the other direction, a table of
 * known files into a JSON object keyed by guid. Parsing first checks that the document looks like
 * an export at all, then reads it member by member; the first member that cannot be read ends the
 * chain, and the partly filled result is dropped. Names and paths are taken as they come, so the
 * steps that apply the answer must check them.
 */
#include "mirror/export_result.h"

#include "base/json_read.h"

#include <boost/json/array.hpp>

namespace nuvrel::mirror {

namespace jr = base::json_read;
namespace json = boost::json;

namespace {

/// Reads the array `key` of `o` with `read` per element; missing or null
/// leaves `out` empty.
template <class T, class Read>
bool get_list(const json::object& o, std::string_view key, std::vector<T>& out, Read read) {
  const auto* value = o.if_contains(key);
  if (value == nullptr || value->is_null()) return true;
  const auto* array = value->if_array();
  if (array == nullptr) return false;
  out.reserve(array->size());
  for (const auto& element : *array) {
    // A null element is kept as a default-made entry rather than refused: a null in `files` ends
    // up with an empty collection_dir, which write_markdown_file skips. An element of any other
    // non-object type fails the whole list.
    const auto* item = element.if_object();
    if (item == nullptr && !element.is_null()) return false;
    T entry;
    if (item != nullptr && !read(*item, entry)) return false;
    out.push_back(std::move(entry));
  }
  return true;
}

// Serves both `files` and `plugin_files`. The keys mix two spellings ("collectionDir",
// "collection_guid") and must stay exactly as the answer has them.
bool read_file(const json::object& o, ExportFile& f) {
  return jr::get(o, "guid", f.guid) && jr::get(o, "filename", f.filename) &&
         jr::get(o, "collectionDir", f.collection_dir) && jr::get(o, "content", f.content) &&
         jr::get(o, "modified", f.modified) && jr::get(o, "collection_guid", f.collection_guid) &&
         jr::get(o, "contentHash", f.content_hash);
}

bool read_rename(const json::object& o, RenameEntry& r) { return jr::get(o, "from", r.from) && jr::get(o, "to", r.to); }

bool read_blob_ref(const json::object& o, BlobRef& b) {
  return jr::get(o, "guid", b.guid) && jr::get(o, "filename", b.filename) && jr::get(o, "local_path", b.local_path);
}

bool read_meta(const json::object& o, CollectionMeta& m) {
  return jr::get(o, "dirName", m.dir_name) && jr::get(o, "guid", m.guid);
}

bool read_result(const json::object& o, ExportResult& r) {
  return jr::get(o, "workspace_guid", r.workspace_guid) && jr::get(o, "workspace_dir", r.workspace_dir) &&
         jr::get(o, "total_records", r.total_records) && jr::get(o, "total_files", r.total_files) &&
         jr::get(o, "updated_files", r.updated_files) && jr::get(o, "trashed_guids", r.trashed_guids) &&
         jr::get(o, "has_more", r.has_more) && get_list(o, "files", r.files, read_file) &&
         get_list(o, "plugin_files", r.plugin_files, read_file) && jr::get(o, "trash", r.trash) &&
         get_list(o, "rename_files", r.rename_files, read_rename) &&
         get_list(o, "rename_collection_dirs", r.rename_collection_dirs, read_rename) &&
         jr::get(o, "collection_dirs", r.collection_dirs) && get_list(o, "blob_refs", r.blob_refs, read_blob_ref) &&
         get_list(o, "collection_meta", r.collection_meta, read_meta);
}

/// Whether `o` has any member of an export answer. Another object (a tab's
/// `{"message": ...}`) is no empty export: read as one, it would clear the
/// orphan directories and replace the state with an empty table.
bool is_export_object(const json::object& o) {
  // These are the same keys read_result reads; one added there belongs here too, or an answer
  // holding only that key is refused. Only presence counts, so {"files": null} passes.
  static constexpr std::string_view k_members[] = {
      "workspace_guid", "workspace_dir",          "total_records",   "total_files", "updated_files",
      "trashed_guids",  "has_more",               "files",           "plugin_files", "trash",
      "rename_files",   "rename_collection_dirs", "collection_dirs", "blob_refs",   "collection_meta"};
  for (const auto key : k_members) {
    if (o.contains(key)) return true;
  }
  return false;
}

}  // namespace

base::Result<ExportResult> parse_export_result(std::string_view text) {
  auto doc = jr::parse(text);
  if (!doc) return std::unexpected(doc.error());
  const auto* o = doc->if_object();
  // An object such as {} stops here, while an array or a number falls through to the wrong-type
  // error below. fetch_page relies on such failures: it looks for the "not active" phrase only in
  // text that did not parse as an export.
  if (o != nullptr && !is_export_object(*o)) return base::fail("not an export answer");
  ExportResult result;
  if (o == nullptr || !read_result(*o, result)) return base::fail("export answer has members of the wrong type");
  return result;
}

json::object known_files_argument(const FileTable& files) {
  json::object out;
  out.reserve(files.size());
  for (const auto& [guid, file] : files) {
    json::object entry{{"modified", file.modified}, {"filename", file.filename}, {"collection_dir", file.collection_dir}};
    // An empty collection guid and a zero hash are left out of the entry, not sent as values; the
    // other three members are always present.
    if (!file.collection_guid.empty()) entry["collection_guid"] = file.collection_guid;
    if (file.content_hash != 0) entry["contentHash"] = file.content_hash;
    out[guid] = std::move(entry);
  }
  return out;
}

}  // namespace nuvrel::mirror
