/*
 * Copies named members of parsed JSON objects into the entry structs, and turns tool text into the
 * values those readers start from. The header's templates parse the text first and then pick a
 * read overload by entry type. The && chains stop at the first member of a wrong type, so a failed
 * read may leave an entry half filled, and the templates then drop it.
 */
#include "cli/tool_results.h"

#include "base/json_read.h"

#include <boost/json/value.hpp>

namespace nuvrel::cli {

namespace json = boost::json;
using base::json_read::get;

bool read(const json::object& o, OrganizationEntry& out) {
  return get(o, "hostname", out.hostname) && get(o, "fullUrl", out.full_url) && get(o, "orgId", out.org_id);
}

bool read(const json::object& o, WorkspaceEntry& out) {
  return get(o, "guid", out.guid) && get(o, "name", out.name) && get(o, "mcp_access", out.mcp_access) &&
         get(o, "organization", out.organization);
}

bool read(const json::object& o, NamedEntry& out) { return get(o, "guid", out.guid) && get(o, "name", out.name); }

bool read(const json::object& o, CollectionInfo& out) {
  return get(o, "guid", out.guid) && get(o, "name", out.name) && get(o, "type", out.type);
}

bool read(const json::object& o, CollectionEntry& out) {
  // The cast selects the CollectionInfo overload; without it this function would call itself
  // without end.
  return read(o, static_cast<CollectionInfo&>(out)) && get(o, "record_count", out.record_count);
}

bool read(const json::object& o, FieldEntry& out) {
  return get(o, "id", out.id) && get(o, "name", out.name) && get(o, "type", out.type);
}

std::optional<json::value> parse_value(std::string_view text) {
  auto doc = base::json_read::parse(text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<json::object> parse_object(std::string_view text) {
  auto doc = parse_value(text);
  if (!doc) return std::nullopt;
  if (doc->is_null()) return json::object{};
  if (!doc->is_object()) return std::nullopt;
  return std::move(doc->get_object());
}

std::optional<std::string> parse_string_member(std::string_view text, std::string_view key) {
  auto object = parse_object(text);
  std::string value;
  // A missing key still succeeds: {} with key "guid" gives an empty string, not nullopt.
  if (!object || !get(*object, key, value)) return std::nullopt;
  return value;
}

}  // namespace nuvrel::cli
