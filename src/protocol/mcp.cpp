/*
 * Turns the MCP records into JSON text and reads them back. Writing runs from `to_json` into the
 * `write_json` overloads, where a record that holds others hands the same writer down to them.
 * Reading starts from text or from a parsed value and goes through small field readers that return
 * false at the first member of a wrong type. A record may be half filled by then, so callers drop
 * it and report an error instead. Tool results have one reader for copying and moving, chosen by
 * whether the source value is const.
 */
#include "protocol/mcp.h"

#include "base/json_read.h"
#include "base/json_writer.h"
#include "protocol/read_util.h"

#include <algorithm>
#include <type_traits>

namespace nuvrel::protocol {

namespace json = boost::json;
namespace jr = base::json_read;

namespace {

// Shared by the record writer and `tool_call_params_json`, so both give the same text. Empty
// arguments are left out: a call to "search" without any becomes {"name":"search"}, not an empty
// `arguments` object.
void write_tool_call_params(base::JsonWriter& w, std::string_view name, const json::object& arguments) {
  w.begin_object();
  w.key("name").string(name);
  if (!arguments.empty()) w.key("arguments").value(arguments);
  w.end_object();
}

}  // namespace

void write_json(base::JsonWriter& w, const ToolCallParams& p) {
  write_tool_call_params(w, p.name, p.arguments);
}

std::string tool_call_params_json(std::string_view name, const json::object& arguments) {
  base::JsonWriter w;
  write_tool_call_params(w, name, arguments);
  return w.take();
}

// Compares whole strings, so "2025-06-18 " with a trailing space matches nothing and gets
// "2025-11-25". The view returned points at a constant, not into `requested`, and stays valid
// after the caller's text is gone.
std::string_view negotiate_protocol_version(std::string_view requested) {
  for (const auto version : k_supported_protocol_versions) {
    if (version == requested) return version;
  }
  return k_protocol_version;
}

void write_json(base::JsonWriter& w, const ContentItem& c) {
  w.begin_object();
  w.key("type").string(c.type);
  if (!c.text.empty() || c.type == "text") w.key("text").string(c.text);
  if (c.type != "text" && !c.extra.empty()) {
    // Sorts pointers to the members rather than copies, because a single value can be a payload of
    // megabytes. The pointers hold as long as `c.extra` is not changed, which is the case
    // throughout this function.
    std::vector<const json::key_value_pair*> members;
    members.reserve(c.extra.size());
    for (const auto& kv : c.extra) members.push_back(&kv);
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
    for (const auto* kv : members) w.key(kv->key()).value(kv->value());
  }
  w.end_object();
}

void write_json(base::JsonWriter& w, const ToolCallResult& r) {
  w.begin_object();
  w.key("content");
  // An empty list is written as null, not as []. `read_result` takes null content as an empty
  // list, so the record survives a round trip.
  if (r.content.empty()) {
    w.null();
  } else {
    w.begin_array();
    for (const auto& c : r.content) write_json(w, c);
    w.end_array();
  }
  if (r.is_error) w.key("isError").boolean(true);
  w.end_object();
}

void write_json(base::JsonWriter& w, const InputSchema& s) {
  w.begin_object();
  w.key("type").string(s.type);
  if (!s.properties.empty()) w.key("properties").value(s.properties);
  if (!s.required.empty()) {
    w.key("required").begin_array();
    for (const auto& r : s.required) w.string(r);
    w.end_array();
  }
  // Only true is written. A schema read with "additionalProperties":false therefore comes out
  // without the member.
  if (s.additional_properties) w.key("additionalProperties").boolean(true);
  w.end_object();
}

void write_json(base::JsonWriter& w, const Tool& t) {
  w.begin_object();
  w.key("name").string(t.name);
  w.key("description").string(t.description);
  // The key is left open here and the nested `write_json` supplies its value, so nothing may be
  // written between the two calls.
  w.key("inputSchema");
  write_json(w, t.input_schema);
  w.end_object();
}

void write_json(base::JsonWriter& w, const ToolsListResult& r) {
  w.begin_object();
  w.key("tools").begin_array();
  for (const auto& t : r.tools) write_json(w, t);
  w.end_array();
  w.end_object();
}

namespace {

// Tests presence, not content: a capability given as {} is still written as {}, since the member's
// mere existence is what announces it.
void write_optional(base::JsonWriter& w, std::string_view key, const std::optional<json::value>& v) {
  if (v) w.key(key).value(*v);
}

}  // namespace

void write_json(base::JsonWriter& w, const InitializeParams& p) {
  w.begin_object();
  w.key("protocolVersion").string(p.protocol_version);
  w.key("capabilities").begin_object();
  write_optional(w, "roots", p.capabilities.roots);
  write_optional(w, "sampling", p.capabilities.sampling);
  write_optional(w, "elicitation", p.capabilities.elicitation);
  w.end_object();
  w.key("clientInfo").begin_object();
  w.key("name").string(p.client_info.name);
  w.key("version").string(p.client_info.version);
  w.end_object();
  w.end_object();
}

void write_json(base::JsonWriter& w, const InitializeResult& r) {
  w.begin_object();
  w.key("protocolVersion").string(r.protocol_version);
  w.key("capabilities").begin_object();
  // Presence of `tools` and its flag are separate facts. An engaged record with `list_changed`
  // false gives "tools":{}, while an unset one leaves `capabilities` as {}.
  if (r.capabilities.tools) {
    w.key("tools").begin_object();
    if (r.capabilities.tools->list_changed) w.key("listChanged").boolean(true);
    w.end_object();
  }
  w.end_object();
  w.key("serverInfo").begin_object();
  w.key("name").string(r.server_info.name);
  w.key("version").string(r.server_info.version);
  w.end_object();
  if (!r.instructions.empty()) w.key("instructions").string(r.instructions);
  w.end_object();
}

template <class Record>
std::string to_json(const Record& r) {
  base::JsonWriter w;
  write_json(w, r);
  return w.take();
}

// The template's body is visible only in this source file, so each record type that other files
// serialise needs its own instantiation here. A new record without one compiles at the call and
// then fails to link.
template std::string to_json(const ToolCallParams&);
template std::string to_json(const ContentItem&);
template std::string to_json(const ToolCallResult&);
template std::string to_json(const InputSchema&);
template std::string to_json(const Tool&);
template std::string to_json(const ToolsListResult&);
template std::string to_json(const InitializeParams&);
template std::string to_json(const InitializeResult&);

ToolCallResult text_result(std::string text, bool is_error) {
  // Positional initialisation: the values follow the declared order of `ContentItem` (type, text,
  // extra) and `ToolCallResult` (content, is_error), so reordering those members would change what
  // this builds.
  return ToolCallResult{{ContentItem{"text", std::move(text), {}}}, is_error};
}

namespace {

/// The object inside `v`: null reads as an empty record, other kinds fail.
const json::object* as_object(const json::value& v) {
  // Static so that the returned pointer outlives the call. For a null `v` the caller gets this
  // object while `v` itself is still null, so it must check again before calling `v.as_object()`,
  // which throws on a null.
  static const json::object k_empty;
  if (v.is_null()) return &k_empty;
  return v.if_object();
}

/// Reads one item; `Value` is const to copy a rich item's members, non-const
/// to move them out.
template <class Value>
bool read_content_item(Value& v, ContentItem& out) {
  const auto* o = as_object(v);
  if (!o || !jr::get(*o, "type", out.type) || !jr::get(*o, "text", out.text)) return false;
  // Text items stop here, which drops their other members. A null item stops too, with every field
  // empty, because there is no object in it to walk.
  if (out.type == "text" || v.is_null()) return true;
  for (auto& kv : v.as_object()) {
    // Both already sit in fields of their own; kept in `extra` as well, they would be written
    // twice.
    if (kv.key() == "type" || kv.key() == "text") continue;
    if constexpr (std::is_const_v<Value>) {
      out.extra.emplace(kv.key(), kv.value());
    } else {
      // Moves the value only and leaves the key and the member in place, so the loop over the
      // source object is not disturbed.
      out.extra.emplace(kv.key(), std::move(kv.value()));
    }
  }
  return true;
}

// Fills `out` from the result object. Missing or null content leaves the list empty, and one bad
// item fails the whole result. With a non-const `v`, items before the bad one have by then given
// up their payloads, so the value is of no further use even after a failure.
template <class Value>
bool read_result(Value& v, ToolCallResult& out) {
  const auto* o = as_object(v);
  if (!o || !jr::get(*o, "isError", out.is_error)) return false;
  if (v.is_null()) return true;
  // `content` is a pointer to const or non-const following `v`, and that carries through to the
  // items and decides whether `read_content_item` copies or moves.
  auto* content = v.as_object().if_contains("content");
  if (content == nullptr || content->is_null()) return true;
  if (!content->is_array()) return false;
  out.content.reserve(content->as_array().size());
  for (auto& item : content->as_array()) {
    ContentItem c;
    if (!read_content_item(item, c)) return false;
    out.content.push_back(std::move(c));
  }
  return true;
}

bool read_schema(const json::object& o, InputSchema& out) {
  return jr::get(o, "type", out.type) && jr::get(o, "properties", out.properties) &&
         jr::get(o, "required", out.required) && jr::get(o, "additionalProperties", out.additional_properties);
}

bool read_optional(const json::object& o, std::string_view key, std::optional<json::value>& out) {
  // Null counts as missing, so an engaged optional filled here never holds null. Any other kind of
  // value is accepted and copied as it is.
  if (const auto* v = o.if_contains(key); v != nullptr && !v->is_null()) out = *v;
  return true;
}

}  // namespace

bool read(const json::value& v, ToolCallParams& out) {
  const auto* o = as_object(v);
  return o && jr::get(*o, "name", out.name) && jr::get(*o, "arguments", out.arguments);
}

bool read(const json::value& v, ToolCallResult& out) { return read_result(v, out); }

bool read(const json::value& v, Tool& out) {
  const auto* o = as_object(v);
  if (!o || !jr::get(*o, "name", out.name) || !jr::get(*o, "description", out.description)) return false;
  json::object schema;
  // `schema` starts empty, so a tool without `inputSchema` passes through `read_schema` as {} and
  // ends with an empty schema rather than an error.
  return jr::get(*o, "inputSchema", schema) && read_schema(schema, out.input_schema);
}

// Appends to `out.tools`, so `out` should start empty. A single malformed tool fails the list;
// tools are not skipped one by one.
bool read(const json::value& v, ToolsListResult& out) {
  const auto* o = as_object(v);
  if (!o) return false;
  const auto* tools = o->if_contains("tools");
  if (tools == nullptr || tools->is_null()) return true;
  if (!tools->is_array()) return false;
  for (const auto& item : tools->get_array()) {
    Tool t;
    if (!read(item, t)) return false;
    out.tools.push_back(std::move(t));
  }
  return true;
}

namespace {

bool read_initialize_params(const json::value& v, InitializeParams& out) {
  const auto* o = as_object(v);
  if (!o || !jr::get(*o, "protocolVersion", out.protocol_version)) return false;
  // Both locals start empty and serve when the member is missing: {"protocolVersion":"1"} alone
  // still reads, with no capabilities and an empty client name and version.
  json::object caps;
  json::object info;
  if (!jr::get(*o, "capabilities", caps) || !jr::get(*o, "clientInfo", info)) return false;
  read_optional(caps, "roots", out.capabilities.roots);
  read_optional(caps, "sampling", out.capabilities.sampling);
  read_optional(caps, "elicitation", out.capabilities.elicitation);
  return jr::get(info, "name", out.client_info.name) && jr::get(info, "version", out.client_info.version);
}

bool read_initialize_result(const json::value& v, InitializeResult& out) {
  const auto* o = as_object(v);
  if (!o || !jr::get(*o, "protocolVersion", out.protocol_version) ||
      !jr::get(*o, "instructions", out.instructions)) {
    return false;
  }
  json::object caps;
  json::object info;
  if (!jr::get(*o, "capabilities", caps) || !jr::get(*o, "serverInfo", info)) return false;
  // An object here engages the optional even when it is {}, giving `list_changed` false; missing
  // or null leaves it unset. This mirrors what the writer emits.
  if (const auto* tools = caps.if_contains("tools"); tools != nullptr && !tools->is_null()) {
    if (!tools->is_object()) return false;
    ToolsCapability t;
    if (!jr::get(tools->get_object(), "listChanged", t.list_changed)) return false;
    out.capabilities.tools = t;
  }
  return jr::get(info, "name", out.server_info.name) && jr::get(info, "version", out.server_info.version);
}

}  // namespace

base::Result<ToolCallParams> parse_tool_call_params(std::string_view text) {
  // `read` is overloaded, so its bare name cannot be passed to a template parameter; the lambda
  // picks the overload. The initialize readers have names of their own and are passed directly.
  return detail::parse_record<ToolCallParams>(text, "ToolCallParams",
                                              [](const json::value& v, ToolCallParams& o) { return read(v, o); });
}

// Must accept and refuse the same params as `parse_tool_call_params`, with the same error text.
// The name is copied, while the arguments, which can be large, are moved out of `v`.
base::Result<ToolCallParams> read_tool_call_params(json::value&& v) {
  ToolCallParams out;
  const auto* o = as_object(v);
  const auto refused = [] { return std::unexpected(detail::shape_error("ToolCallParams")); };
  if (o == nullptr || !jr::get(*o, "name", out.name)) return refused();
  // `as_object` also succeeds for null, so the kind is checked again before `get_object`, which
  // does no check of its own.
  auto* arguments = v.is_object() ? v.get_object().if_contains("arguments") : nullptr;
  if (arguments != nullptr && !arguments->is_null()) {
    if (!arguments->is_object()) return refused();
    out.arguments = std::move(arguments->get_object());
  }
  return out;
}

base::Result<ToolCallResult> parse_tool_call_result(std::string_view text) {
  auto doc = detail::parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  // The document belongs to this function alone, so it is handed on as an rvalue and its payloads
  // are moved, not copied.
  return read_tool_call_result(std::move(*doc));
}

base::Result<ToolCallResult> read_tool_call_result(const json::value& v) {
  ToolCallResult out;
  if (!read_result(v, out)) return std::unexpected(detail::shape_error("ToolCallResult"));
  return out;
}

// Inside the function `v` is a non-const lvalue, so `read_result` takes its moving form; the
// overload above passes a const one and copies.
base::Result<ToolCallResult> read_tool_call_result(json::value&& v) {
  ToolCallResult out;
  if (!read_result(v, out)) return std::unexpected(detail::shape_error("ToolCallResult"));
  return out;
}

base::Result<ToolsListResult> parse_tools_list_result(std::string_view text) {
  return detail::parse_record<ToolsListResult>(
      text, "ToolsListResult", [](const json::value& v, ToolsListResult& o) { return read(v, o); });
}

base::Result<InitializeParams> parse_initialize_params(std::string_view text) {
  return detail::parse_record<InitializeParams>(text, "InitializeParams", read_initialize_params);
}

base::Result<InitializeResult> parse_initialize_result(std::string_view text) {
  return detail::parse_record<InitializeResult>(text, "InitializeResult", read_initialize_result);
}

}  // namespace nuvrel::protocol
