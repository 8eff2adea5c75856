/*
 * Writes JSON-RPC requests, responses and errors as text and reads requests and responses back.
 * The members `params` and `result` stay raw text: writing pastes them in with raw(), so they must
 * already be valid JSON, and reading cuts them out of the input instead of serializing the parsed
 * tree. For a response there are two ways in: parse_response adds the raw `result`, while
 * parse_response_document keeps the parsed document and leaves the raw text empty.
 */
#include "protocol/jsonrpc.h"

#include "base/json_read.h"
#include "base/json_writer.h"
#include "protocol/raw_json.h"
#include "protocol/read_util.h"

namespace nuvrel::protocol {

namespace json = boost::json;
namespace jr = base::json_read;

void write_json(base::JsonWriter& w, const JsonRpcRequest& r) {
  w.begin_object();
  w.key("jsonrpc").string(r.jsonrpc);
  // A null id is left out entirely, which makes the request a notification under JSON-RPC.
  if (!r.id.is_null()) w.key("id").value(r.id);
  w.key("method").string(r.method);
  if (!r.params.empty()) w.key("params").raw(r.params);
  w.end_object();
}

void write_json(base::JsonWriter& w, const JsonRpcError& e) {
  w.begin_object();
  w.key("code").integer(e.code);
  w.key("message").string(e.message);
  if (e.data) w.key("data").value(*e.data);
  w.end_object();
}

void write_json(base::JsonWriter& w, const JsonRpcResponse& r) {
  w.begin_object();
  w.key("jsonrpc").string(r.jsonrpc);
  if (!r.id.is_null()) w.key("id").value(r.id);
  if (!r.result.empty()) w.key("result").raw(r.result);
  if (r.error) {
    w.key("error");
    write_json(w, *r.error);
  }
  w.end_object();
}

// The envelope around a raw member is small; this is room enough for it.
constexpr std::size_t k_envelope_bytes = 256;

std::string to_json(const JsonRpcRequest& r) {
  base::JsonWriter w;
  w.reserve(r.params.size() + r.method.size() + k_envelope_bytes);
  write_json(w, r);
  return w.take();
}

RequestText to_json_parts(JsonRpcRequest&& r) {
  if (r.params.empty()) return {to_json(r), {}};
  // The params are moved into `rest` rather than copied through the writer. Joined, the two parts
  // form one object: params of {"a":1} give a head ending in "params": and a rest of {"a":1}}.
  std::string rest = std::move(r.params);
  std::string head = to_json(r);
  head.back() = ',';  // the envelope's closing brace, which ends `rest` instead
  head += R"("params":)";
  rest += '}';
  return {std::move(head), std::move(rest)};
}

std::string to_json(const JsonRpcResponse& r) {
  base::JsonWriter w;
  w.reserve(r.result.size() + k_envelope_bytes);
  write_json(w, r);
  return w.take();
}

namespace {

/// The raw text of a member that is present and not null.
std::string raw_member(const json::object& o, std::string_view text, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) return {};
  return std::string(raw_json::member(text, key).value_or(std::string_view{}));
}

bool read_error(const json::object& o, std::optional<JsonRpcError>& out) {
  const auto* v = o.if_contains("error");
  // An absent or null error is no failure and leaves `out` as it was; false means that the member
  // is malformed.
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_object()) return false;
  const auto& e = v->get_object();
  JsonRpcError err;
  if (!jr::get(e, "code", err.code) || !jr::get(e, "message", err.message)) return false;
  if (const auto* d = e.if_contains("data"); d != nullptr && !d->is_null()) err.data = *d;
  out = std::move(err);
  return true;
}

}  // namespace

base::Result<JsonRpcRequest> parse_request(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return base::fail("unexpected end of JSON input");
  }
  auto doc = jr::parse_first(body);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return base::fail("cannot read JSONRPCRequest: not an object");
  auto& o = doc->get_object();
  JsonRpcRequest r;
  if (!jr::get(o, "jsonrpc", r.jsonrpc) || !jr::get(o, "method", r.method) || !jr::get(o, "id", r.id)) {
    return std::unexpected(detail::shape_error("JSONRPCRequest"));
  }
  r.params = raw_member(o, body, "params");
  // The move comes after raw_member, which looks at the same member and would find it null once
  // its value is moved away.
  if (auto* params = o.if_contains("params"); params != nullptr && !r.params.empty()) {
    r.parsed_params = std::move(*params);
  }
  return r;
}

base::Result<ParsedResponse> parse_response_document(std::string_view text) {
  auto doc = detail::parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return base::fail("cannot read JSONRPCResponse: not an object");
  const auto& o = doc->get_object();
  ParsedResponse out;
  JsonRpcResponse& r = out.envelope;
  if (!jr::get(o, "jsonrpc", r.jsonrpc) || !jr::get(o, "id", r.id) || !read_error(o, r.error)) {
    return std::unexpected(detail::shape_error("JSONRPCResponse"));
  }
  // `o` refers into this document, so it may be moved only after the last read through `o`.
  out.doc = std::move(*doc);
  return out;
}

base::Result<JsonRpcResponse> parse_response(std::string_view text) {
  auto parsed = parse_response_document(text);
  if (!parsed) return std::unexpected(parsed.error());
  // `text` must be the text the document was parsed from: the tree says whether `result` is there,
  // the text supplies its bytes.
  parsed->envelope.result = raw_member(parsed->doc.get_object(), text, "result");
  return std::move(parsed->envelope);
}

// The pointer leads into `doc`, so it must not outlive this object; nullptr stands for both an
// absent and a null result.
const boost::json::value* ParsedResponse::result() const {
  const auto* v = doc.get_object().if_contains("result");
  return v != nullptr && !v->is_null() ? v : nullptr;
}

}  // namespace nuvrel::protocol
