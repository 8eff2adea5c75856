#pragma once

#include "base/result.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::base {
class JsonWriter;
}

/// The JSON-RPC 2.0 envelope. `params` and `result` are kept as the raw text
/// the peer sent (empty when absent), so they pass through untouched.
namespace nuvrel::protocol {

inline constexpr std::string_view k_jsonrpc_version = "2.0";

struct JsonRpcRequest {
  std::string jsonrpc;
  /// Any JSON value; null stands for "absent" and is not written.
  boost::json::value id;
  std::string method;
  /// Raw JSON text as received; empty when absent.
  std::string params;
  /// The same params as `parse_request` read them (null otherwise, and when
  /// absent or null): a tool call takes its name and arguments from here
  /// instead of parsing the text once more.
  boost::json::value parsed_params = nullptr;
};

struct JsonRpcError {
  std::int64_t code = 0;
  std::string message;
  /// Never set by this program; kept when a peer sends it.
  std::optional<boost::json::value> data;
};

struct JsonRpcResponse {
  std::string jsonrpc;
  boost::json::value id;
  /// Raw JSON text as received; empty when absent.
  std::string result;
  std::optional<JsonRpcError> error;
};

void write_json(base::JsonWriter& w, const JsonRpcRequest& r);
void write_json(base::JsonWriter& w, const JsonRpcError& e);
void write_json(base::JsonWriter& w, const JsonRpcResponse& r);

/// Compact serialisations.
std::string to_json(const JsonRpcRequest& r);

/// The same text in two parts: the envelope up to the params, and the params
/// (taken from the request, with room to spare for one byte) with the
/// envelope's closing brace. Sent as two buffers of one message, an
/// attachment's params of tens of megabytes are neither copied nor moved to
/// make room for the envelope.
struct RequestText {
  std::string head;
  std::string rest;
};
RequestText to_json_parts(JsonRpcRequest&& r);
std::string to_json(const JsonRpcResponse& r);

/// Reads the first JSON value of a request body (what follows it is ignored).
/// Fails when it is not an object or a member has the wrong type.
base::Result<JsonRpcRequest> parse_request(std::string_view body);

/// Reads one whole JSON document as a response envelope.
base::Result<JsonRpcResponse> parse_response(std::string_view text);

/// The envelope without its raw `result`, and the parsed document that holds
/// it: for callers that read the result as a value, so that a large answer
/// is not copied once more as text.
struct ParsedResponse {
  JsonRpcResponse envelope;
  boost::json::value doc;
  /// The `result` member when present and not null.
  const boost::json::value* result() const;
};
base::Result<ParsedResponse> parse_response_document(std::string_view text);

}  // namespace nuvrel::protocol
