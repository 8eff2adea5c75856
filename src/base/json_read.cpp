/*
 * Reads typed fields out of a parsed JSON object and names the kind of a value. The typed readers
 * look their key up through member(), which treats a null like a missing key, and check the type
 * before they write to the output. A true result therefore does not tell whether the key was
 * there; a caller sees that only from the output keeping its earlier value.
 */
#include "base/json_read.h"

#include <boost/json.hpp>

namespace nuvrel::base::json_read {

namespace json = boost::json;

namespace {

// The pointer leads into `o` and holds only while that object is unchanged.
const json::value* member(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

}  // namespace

bool get(const json::object& o, std::string_view key, std::string& out) {
  const auto* v = member(o, key);
  if (!v) return true;
  if (!v->is_string()) return false;
  out = std::string(v->get_string());
  return true;
}

bool get(const json::object& o, std::string_view key, bool& out) {
  const auto* v = member(o, key);
  if (!v) return true;
  if (!v->is_bool()) return false;
  out = v->get_bool();
  return true;
}

bool get(const json::object& o, std::string_view key, std::int64_t& out) {
  const auto* v = member(o, key);
  if (!v) return true;
  if (v->is_int64()) {
    out = v->get_int64();
    return true;
  }
  // A value built in code can hold a small number as uint64. It is taken up to
  // 9223372036854775807; one more would turn negative in the cast, so it fails instead.
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(v->get_uint64());
    return true;
  }
  return false;
}

bool get(const json::object& o, std::string_view key, double& out) {
  const auto* v = member(o, key);
  if (!v) return true;
  if (!v->is_number()) return false;
  // Integer kinds are converted too; beyond 2^53 they may round.
  out = v->to_number<double>();
  return true;
}

bool get(const json::object& o, std::string_view key, json::object& out) {
  const auto* v = member(o, key);
  if (!v) return true;
  if (!v->is_object()) return false;
  out = v->get_object();
  return true;
}

bool get(const json::object& o, std::string_view key, std::vector<std::string>& out) {
  const auto* v = member(o, key);
  if (!v) return true;
  if (!v->is_array()) return false;
  // Gathered aside, so that ["a",1] fails at its second element with `out` still untouched.
  std::vector<std::string> items;
  for (const auto& e : v->get_array()) {
    if (e.is_null()) {
      // A null element becomes an empty string and keeps its place: ["a",null,"b"] gives three
      // items.
      items.emplace_back();
      continue;
    }
    if (!e.is_string()) return false;
    items.emplace_back(e.get_string());
  }
  out = std::move(items);
  return true;
}

bool get(const json::object& o, std::string_view key, json::value& out) {
  // Bypasses member(), so an explicit null is copied over whatever `out` held.
  const auto* v = o.if_contains(key);
  if (v) out = *v;
  return true;
}

std::string kind_name(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: return "<nil>";
    case json::kind::bool_: return "bool";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: return "float64";
    case json::kind::string: return "string";
    case json::kind::array: return "[]interface {}";
    case json::kind::object: return "map[string]interface {}";
  }
  return "<nil>";
}

}  // namespace nuvrel::base::json_read
