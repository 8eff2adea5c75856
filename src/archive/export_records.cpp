/*
 * Converts the text of meta.json and operations.json to records and back. Parsing runs in two
 * stages: parse_file checks the syntax, then a RecordReader copies typed members into fields, and
 * its status has to be checked before those fields are used. Errors are prefixed with the file
 * and, for operations, the element's index. The writers emit a fixed member order through one
 * JsonWriter, so member order and unknown members of the input do not survive a round trip.
 */
#include "archive/export_records.h"

#include "archive/errors.h"
#include "archive/record_reader.h"
#include "archive/rfc3339.h"
#include "base/json_read.h"
#include "base/json_writer.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace nuvrel::archive {

namespace json = boost::json;

namespace {

constexpr std::string_view k_indent = "  ";

// Checks syntax only. The top-level value may be of any kind, null included, so the callers test
// its shape themselves.
base::Result<json::value> parse_file(std::string_view text, std::string_view name) {
  auto value = base::json_read::parse(text);
  if (!value) return fail_with(fmt::format("cannot decode {}", name), value.error());
  return value;
}

// The type check comes first, so {"date":5} is reported as a wrong type and {"date":"yesterday"}
// as an invalid time.
base::Status read_date(const json::object& o, std::string& out) {
  std::string date;
  RecordReader r(o, "meta.json");
  r.get("date", date);
  if (auto ok = r.status(); !ok) return ok;
  // An absent or null date and an empty string all leave `date` empty, but only the first two mean
  // the zero time. Hence the look at the member itself; "" goes on to normalize_rfc3339, which
  // refuses it.
  const auto* member = o.if_contains("date");
  if (member == nullptr || member->is_null()) {
    out = k_zero_time;
    return {};
  }
  auto normalized = normalize_rfc3339(date);
  if (!normalized) return fail_with("cannot decode meta.json: member \"date\"", normalized.error());
  out = std::move(*normalized);
  return {};
}

base::Result<ExportOperationJsonV1> read_operation(const json::value& v, std::size_t index) {
  ExportOperationJsonV1 op;
  // A null element becomes a default record instead of being skipped, so the number and positions
  // of the operations are kept.
  if (v.is_null()) return op;
  const std::string what = fmt::format("operations.json: operation {}", index);
  if (!v.is_object()) return base::fail(fmt::format("cannot decode {}: not an object", what));
  const json::object& o = v.get_object();
  RecordReader r(o, what);
  r.get("guid", op.guid);
  // Read into a plain local, because the reader alone does not tell an absent by_guid from an
  // empty one. The optional is set further down, once the status is known to be good.
  std::string by_guid;
  r.get("by_guid", by_guid);
  r.get("name", op.name);
  r.get("sd", op.sudo);
  json::object data;
  r.get("data", data);
  r.get("meta", op.meta);
  r.get("created_at", op.created_at);
  r.get("server_created_at", op.server_created_at);
  if (auto ok = r.status(); !ok) return std::unexpected(ok.error());
  if (const auto* m = o.if_contains("by_guid"); m && !m->is_null()) op.by_guid = std::move(by_guid);
  // Keeps {} distinct from null: an empty object is written back as {}, an absent or null one as
  // null.
  if (const auto* m = o.if_contains("data"); m && !m->is_null()) op.data = std::move(data);
  return op;
}

// Absent optionals are written as null, not left out, so an element has the same eight members
// whatever was read.
void write_operation(base::JsonWriter& w, const ExportOperationJsonV1& op) {
  w.begin_object();
  w.key("guid").string(op.guid);
  w.key("by_guid");
  op.by_guid ? w.string(*op.by_guid) : w.null();
  w.key("name").string(op.name);
  w.key("sd").boolean(op.sudo);
  w.key("data");
  op.data ? w.value(*op.data) : w.null();
  w.key("meta").string(op.meta);
  w.key("created_at").integer(op.created_at);
  w.key("server_created_at").integer(op.server_created_at);
  w.end_object();
}

}  // namespace

base::Result<ExportMetaJson> parse_export_meta(std::string_view text) {
  auto value = parse_file(text, "meta.json");
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return base::fail("cannot decode meta.json: not an object");
  const json::object& o = value->get_object();
  ExportMetaJson meta;
  json::object key;
  // One status check covers the three reads. An absent key leaves `key` an empty object, from
  // which read_export_key builds a default record.
  RecordReader r(o, "meta.json");
  r.get("version", meta.version);
  r.get("key", key);
  r.get("custom_css", meta.custom_css);
  if (auto ok = r.status(); !ok) return std::unexpected(ok.error());
  if (auto ok = read_date(o, meta.date); !ok) return std::unexpected(ok.error());
  auto key_record = read_export_key(key, "meta.json: key");
  if (!key_record) return std::unexpected(key_record.error());
  meta.key = std::move(*key_record);
  return meta;
}

std::string export_meta_to_json(const ExportMetaJson& meta) {
  base::JsonWriter w(k_indent);
  w.begin_object();
  w.key("version").string(meta.version);
  w.key("date").string(meta.date);
  w.key("key");
  // Continues on the same writer, so the nested record takes its indentation from the current
  // depth.
  write_json(w, meta.key);
  w.key("custom_css").string(meta.custom_css);
  w.end_object();
  return w.take();
}

base::Result<std::vector<ExportOperationJsonV1>> parse_export_operations(std::string_view text) {
  auto value = parse_file(text, "operations.json");
  if (!value) return std::unexpected(value.error());
  std::vector<ExportOperationJsonV1> operations;
  // A null document counts as an empty list, and is written back as [].
  if (value->is_null()) return operations;
  if (!value->is_array()) return base::fail("cannot decode operations.json: not an array");
  const json::array& items = value->get_array();
  operations.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto op = read_operation(items[i], i);
    // The first bad element fails the whole parse; no partial list is returned.
    if (!op) return std::unexpected(op.error());
    operations.push_back(std::move(*op));
  }
  return operations;
}

std::string export_operations_to_json(const std::vector<ExportOperationJsonV1>& operations) {
  base::JsonWriter w(k_indent);
  w.begin_array();
  for (const auto& op : operations) write_operation(w, op);
  w.end_array();
  return w.take();
}

}  // namespace nuvrel::archive
