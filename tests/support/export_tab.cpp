/*
 * Makes a fake tab answer as an app that holds workspaces, from plain data the test supplies.
 * serve_workspaces() installs a responder that picks the workspace named in the arguments and then
 * serves an export or a blob. An export compares each page with the caller's known_files, sends a
 * slice of the changed ones and adds renames, collections, blob references and plugins. The
 * responder and the test share the workspace list, so an edit made between requests shows in the
 * next answer.
 */
#include "support/export_tab.h"

#include "base/base64.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <mutex>
#include <set>

namespace nuvrel::test {

namespace json = boost::json;

namespace {

// A missing member and one of another type both read as an empty string.
std::string string_member(const json::object& args, const char* key) {
  const auto* v = args.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Missing, negative and non-integer values all read as 0.
std::size_t size_member(const json::object& args, const char* key) {
  const auto* v = args.if_contains(key);
  return v != nullptr && v->is_int64() && v->get_int64() > 0 ? static_cast<std::size_t>(v->get_int64()) : 0;
}

// A page is unchanged when its time or its content hash matches and its file name and directory
// both match. With times 5 and 7 but equal hashes it is skipped; a moved page is sent again even
// if its text is the same. An entry must hold modified, filename and collection_dir, since at()
// throws without them; contentHash is optional.
bool known_unchanged(const json::object* known, const TabWorkspace::Page& page) {
  const auto* entry = known != nullptr ? known->if_contains(page.guid) : nullptr;
  if (entry == nullptr) return false;
  const auto& e = entry->as_object();
  const auto* hash = e.if_contains("contentHash");
  const bool same = e.at("modified").to_number<std::int64_t>() == page.modified ||
                    (hash != nullptr && hash->to_number<std::int64_t>() == content_hash(page.content));
  return same && e.at("filename").as_string() == page.filename && e.at("collection_dir").as_string() == page.collection_dir;
}

std::string export_page(const json::object& args, const TabWorkspace& ws) {
  const auto* known_value = args.if_contains("known_files");
  // Without a known_files object this stays null, and then every page counts as changed.
  const auto* known = known_value != nullptr ? known_value->if_object() : nullptr;
  std::vector<const TabWorkspace::Page*> changed;
  std::set<std::string> dirs;
  for (const auto& page : ws.pages) {
    // Collected before the check below, so a collection whose pages are all unchanged is still
    // reported. The set drops duplicates and fixes the order.
    dirs.insert(page.collection_dir);
    if (!known_unchanged(known, page)) changed.push_back(&page);
  }
  // Offset and limit count changed pages, not all pages. The list is rebuilt on each call, so an
  // offset keeps its meaning only while known_files and the workspace stay the same between calls.
  const auto offset = size_member(args, "offset");
  const auto limit = size_member(args, "limit");
  json::array files;
  // With 3 changed pages and limit 2, offset 0 sends the first two and has_more is true (2 < 3);
  // offset 2 sends the last and has_more is false (4 < 3 fails). A limit of 0 sends no files.
  for (std::size_t i = offset; i < changed.size() && i < offset + limit; ++i) {
    const auto& p = *changed[i];
    files.push_back(json::object{{"guid", p.guid},
                                 {"filename", p.filename},
                                 {"collectionDir", p.collection_dir},
                                 {"content", p.content},
                                 {"modified", p.modified},
                                 {"collection_guid", "c-" + p.collection_dir},
                                 {"contentHash", content_hash(p.content)}});
  }
  // A page the mirror knows under another name is renamed there first, as
  // the app asks when a page was renamed or moved since the last sync.
  json::array renames;
  for (const auto& page : ws.pages) {
    const auto* entry = known != nullptr ? known->if_contains(page.guid) : nullptr;
    if (entry == nullptr) continue;
    const auto& e = entry->as_object();
    const std::string from =
        std::string(e.at("collection_dir").as_string()) + "/" + std::string(e.at("filename").as_string());
    const std::string to = page.collection_dir + "/" + page.filename;
    // A page known as "docs/a.md" that is now "notes/a.md" gives that pair; pages whose path is
    // the same add nothing.
    if (from != to) renames.push_back(json::object{{"from", from}, {"to", to}});
  }
  json::array blob_refs;
  for (const auto& b : ws.blobs) blob_refs.push_back(json::object{{"guid", b.guid}, {"filename", b.filename}});
  json::array collection_dirs;
  json::array meta;
  for (const auto& d : dirs) {
    collection_dirs.push_back(json::value(d));
    // The collection's guid is made from its directory name, "c-docs" for "docs". The file records
    // build theirs the same way, so the two can be matched.
    meta.push_back(json::object{{"dirName", d}, {"guid", "c-" + d}});
  }
  json::array plugins;
  // Plugins go out with the first slice only, so a caller that pages through the export gets them
  // once.
  if (offset == 0) {
    for (const auto& p : ws.plugins) {
      plugins.push_back(json::object{{"filename", p.filename}, {"collectionDir", p.collection_dir}, {"content", p.content}});
    }
  }
  // total_records counts all pages and total_files only the changed ones. Renames are sent at
  // offset 0 alone, while collections and blob references are repeated in every slice.
  return json::serialize(json::object{{"workspace_guid", ws.guid},
                                      {"total_records", ws.pages.size()},
                                      {"total_files", changed.size()},
                                      {"has_more", offset + limit < changed.size()},
                                      {"files", std::move(files)},
                                      {"rename_files", offset == 0 ? std::move(renames) : json::array()},
                                      {"collection_dirs", std::move(collection_dirs)},
                                      {"collection_meta", std::move(meta)},
                                      {"blob_refs", std::move(blob_refs)},
                                      {"plugin_files", std::move(plugins)}});
}

}  // namespace

// 32-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^32. For "a"
// the result is 3826002220, too large for a signed 32-bit integer, hence the wider return type.
// Reading bytes as unsigned char keeps those above 127 from being sign-extended.
std::int64_t content_hash(std::string_view content) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : content) h = (h ^ c) * 16777619u;
  return h;
}

std::shared_ptr<std::vector<TabWorkspace>> serve_workspaces(FakeTab& tab, std::vector<TabWorkspace> workspaces) {
  auto shared = std::make_shared<std::vector<TabWorkspace>>(std::move(workspaces));
  // Makes requests take turns. It is not handed to the caller, so the returned list should be
  // edited only while no request is being answered.
  auto mutex = std::make_shared<std::mutex>();
  tab.set_responder([shared, mutex](const TabRequest& req) {
    std::lock_guard lock(*mutex);
    if (req.method == "tools/list") return TabReply::result(R"({"tools":[]})");
    if (req.tool() == "list_workspaces") {
      json::array list;
      for (const auto& ws : *shared) list.push_back(json::object{{"guid", ws.guid}, {"name", ws.name}});
      return TabReply::text(json::serialize(json::object{{"workspaces", std::move(list)}}));
    }
    // Kept in a named variable because `args` refers into it. The static empty object serves the
    // other branch, so both outlive the lookups below.
    const auto value = req.arguments();
    static const json::object k_none;
    const auto& args = value.is_object() ? value.as_object() : k_none;
    const auto workspace = string_member(args, "workspace");
    for (const auto& ws : *shared) {
      if (ws.guid != workspace) continue;
      if (req.tool() == "_internal_export_workspace_markdown") {
        // A workspace with a refusal text answers exports with that text instead, as a tool error
        // or as an ordinary result depending on refusal_is_error. Its blobs can still be
        // downloaded.
        return ws.refusal.empty() ? TabReply::text(export_page(args, ws)) : TabReply::text(ws.refusal, ws.refusal_is_error);
      }
      if (req.tool() == "download_file") {
        for (const auto& b : ws.blobs) {
          if (b.guid != string_member(args, "blob_guid")) continue;
          return TabReply::text(json::serialize(json::object{{"blob_guid", b.guid},
                                                             {"filename", b.filename},
                                                             {"mime_type", "application/octet-stream"},
                                                             {"size", b.bytes.size()},
                                                             {"data_base64", base::base64_encode(b.bytes)}}));
        }
        // Reached when the workspace exists but holds no blob with that guid.
        return TabReply::error(-32000, "no such blob");
      }
    }
    // Also the answer when no workspace matches the argument, so a wrong or missing guid is
    // reported as an unknown tool even for the tools handled above.
    return TabReply::error(-32601, "unknown tool: " + req.tool());
  });
  return shared;
}

}  // namespace nuvrel::test
