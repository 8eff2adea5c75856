/*
 * Walks the parsed result by hand and separates absent data from malformed data. A null document,
 * or a missing or null list, gives an empty vector. A document, list or item of the wrong kind
 * fails the whole call, and the entries read up to then are dropped.
 */
#include "protocol/workspaces.h"

#include "base/json_read.h"
#include "protocol/read_util.h"

#include <boost/json.hpp>

namespace nuvrel::protocol {

namespace jr = base::json_read;

base::Result<std::vector<WorkspaceInfo>> parse_workspaces(std::string_view text) {
  auto doc = detail::parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  std::vector<WorkspaceInfo> out;
  if (doc->is_null()) return out;
  if (!doc->is_object()) return base::fail("cannot read ListWorkspacesResult: not an object");
  const auto* list = doc->get_object().if_contains("workspaces");
  if (list == nullptr || list->is_null()) return out;
  if (!list->is_array()) return base::fail("cannot read ListWorkspacesResult: workspaces is not an array");
  for (const auto& item : list->get_array()) {
    WorkspaceInfo w;
    // A null element still counts: [null] gives one entry whose guid and name are both empty.
    if (item.is_null()) {
      out.push_back(w);
      continue;
    }
    if (!item.is_object() || !jr::get(item.get_object(), "guid", w.guid) ||
        !jr::get(item.get_object(), "name", w.name)) {
      return base::fail("cannot read ListWorkspacesResult: a workspace has the wrong JSON type");
    }
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace nuvrel::protocol
