#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The parts of browser tool results that the commands rely on. Each text
/// is read leniently: unknown keys are ignored, a missing key or a null
/// reads as empty, and a value of the wrong JSON type fails the whole read
/// (the command then shows the text as it came).
namespace nuvrel::cli {

struct OrganizationEntry {
  std::string hostname;
  std::string full_url;
  std::string org_id;
};

struct WorkspaceEntry {
  std::string guid;
  std::string name;
  std::string mcp_access;
  std::string organization;
};

/// A user, a record (page) or anything else known by GUID and name.
struct NamedEntry {
  std::string guid;
  std::string name;
};

/// One collection's own details.
struct CollectionInfo {
  std::string guid;
  std::string name;
  std::string type;
};

/// A collection as listed; the count is read (so a wrong type is noticed)
/// but never shown.
struct CollectionEntry : CollectionInfo {
  std::int64_t record_count = 0;
};

/// A collection view or a property of a collection's schema.
struct FieldEntry {
  std::string id;
  std::string name;
  std::string type;
};

bool read(const boost::json::object& o, OrganizationEntry& out);
bool read(const boost::json::object& o, WorkspaceEntry& out);
bool read(const boost::json::object& o, NamedEntry& out);
bool read(const boost::json::object& o, CollectionInfo& out);
bool read(const boost::json::object& o, CollectionEntry& out);
bool read(const boost::json::object& o, FieldEntry& out);

/// The text as a JSON object (null reads as an empty one), or nothing.
std::optional<boost::json::object> parse_object(std::string_view text);

/// The string member `key` of the object in `text` ("guid" of a creation).
std::optional<std::string> parse_string_member(std::string_view text, std::string_view key);

/// Reads a JSON array of objects; a null array or element reads as empty.
template <class Entry>
std::optional<std::vector<Entry>> read_entries(const boost::json::value* array) {
  std::vector<Entry> out;
  if (array == nullptr || array->is_null()) return out;
  if (!array->is_array()) return std::nullopt;
  for (const auto& item : array->get_array()) {
    Entry entry;
    if (!item.is_null() && (!item.is_object() || !read(item.get_object(), entry))) return std::nullopt;
    out.push_back(std::move(entry));
  }
  return out;
}

/// The list under `key` of the object in `text`: {"workspaces": [...]}.
template <class Entry>
std::optional<std::vector<Entry>> parse_list(std::string_view text, std::string_view key) {
  auto object = parse_object(text);
  if (!object) return std::nullopt;
  return read_entries<Entry>(object->if_contains(key));
}

/// A text that is itself a JSON array of objects.
std::optional<boost::json::value> parse_value(std::string_view text);
template <class Entry>
std::optional<std::vector<Entry>> parse_array(std::string_view text) {
  auto value = parse_value(text);
  if (!value) return std::nullopt;
  return read_entries<Entry>(&*value);
}

/// The object in `text` read as one entry.
template <class Entry>
std::optional<Entry> parse_entry(std::string_view text) {
  auto object = parse_object(text);
  Entry entry;
  if (!object || !read(*object, entry)) return std::nullopt;
  return entry;
}

}  // namespace nuvrel::cli
