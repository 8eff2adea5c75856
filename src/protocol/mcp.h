#pragma once

#include "base/result.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::base {
class JsonWriter;
}

/// The Model Context Protocol records for initialize, tools/list and
/// tools/call. Reading keeps only the members listed here, so a browser
/// tab's richer descriptors are reduced to this shape.
namespace nuvrel::protocol {

inline constexpr std::string_view k_protocol_version = "2025-11-25";

/// The protocol versions the hub can serve, oldest first. The hub speaks the
/// subset they share (tools, ping, plain JSON answers), so a client that asks
/// for one of them is answered in its own version.
inline constexpr std::string_view k_supported_protocol_versions[] = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                     "2025-11-25"};

/// The version an initialize answer names: the client's when the hub can
/// serve it, the hub's own otherwise (the client then decides whether to go on).
std::string_view negotiate_protocol_version(std::string_view requested);

struct ToolCallParams {
  std::string name;
  /// Written with sorted keys; integers stay exact.
  boost::json::object arguments;
};

struct ContentItem {
  std::string type;
  std::string text;
  /// Every other member of an item that is not "text" (data, mimeType,
  /// resource, uri, annotations...), kept as the tab sent it: agents reject
  /// an image or a resource that lost its payload. Text items keep `type`
  /// and `text` alone.
  boost::json::object extra;
};

struct ToolCallResult {
  std::vector<ContentItem> content;
  bool is_error = false;
};

struct InputSchema {
  std::string type;
  boost::json::object properties;
  std::vector<std::string> required;
  bool additional_properties = false;
};

struct Tool {
  std::string name;
  std::string description;
  InputSchema input_schema;
};

struct ToolsListResult {
  std::vector<Tool> tools;
};

struct ClientCapability {
  std::optional<boost::json::value> roots;
  std::optional<boost::json::value> sampling;
  std::optional<boost::json::value> elicitation;
};

struct ClientInfo {
  std::string name;
  std::string version;
};

struct InitializeParams {
  std::string protocol_version;
  ClientCapability capabilities;
  ClientInfo client_info;
};

struct ToolsCapability {
  bool list_changed = false;
};

struct ServerCapability {
  std::optional<ToolsCapability> tools;
};

struct ServerInfo {
  std::string name;
  std::string version;
};

struct InitializeResult {
  std::string protocol_version;
  ServerCapability capabilities;
  ServerInfo server_info;
  std::string instructions;
};

void write_json(base::JsonWriter& w, const ToolCallParams& p);
/// A "text" item always carries `text`, even when empty: MCP clients reject
/// a text item without it. Other kinds leave an empty text out and write
/// their other members after it, in key order.
void write_json(base::JsonWriter& w, const ContentItem& c);
void write_json(base::JsonWriter& w, const ToolCallResult& r);
void write_json(base::JsonWriter& w, const InputSchema& s);
void write_json(base::JsonWriter& w, const Tool& t);
void write_json(base::JsonWriter& w, const ToolsListResult& r);
void write_json(base::JsonWriter& w, const InitializeParams& p);
void write_json(base::JsonWriter& w, const InitializeResult& r);

/// Compact serialisation of any record above.
template <class Record>
std::string to_json(const Record& r);

/// The params of a tools/call request, as `to_json` writes ToolCallParams,
/// without copying the arguments into a record first.
std::string tool_call_params_json(std::string_view name, const boost::json::object& arguments);

/// A result with one text item.
ToolCallResult text_result(std::string text, bool is_error = false);

/// Lenient readers over one whole JSON document (unknown members ignored,
/// null or missing members empty, a wrong type fails the read).
base::Result<ToolCallParams> parse_tool_call_params(std::string_view text);
/// The same record from an already parsed value, its arguments moved out.
base::Result<ToolCallParams> read_tool_call_params(boost::json::value&& v);
base::Result<ToolCallResult> parse_tool_call_result(std::string_view text);
/// The same record read from an already parsed value. The second form moves
/// the payloads of rich items out of `v` instead of copying them (an image
/// is megabytes of base64).
base::Result<ToolCallResult> read_tool_call_result(const boost::json::value& v);
base::Result<ToolCallResult> read_tool_call_result(boost::json::value&& v);
base::Result<ToolsListResult> parse_tools_list_result(std::string_view text);
base::Result<InitializeParams> parse_initialize_params(std::string_view text);
base::Result<InitializeResult> parse_initialize_result(std::string_view text);

/// The same readers over an already decoded value.
bool read(const boost::json::value& v, ToolCallParams& out);
bool read(const boost::json::value& v, ToolCallResult& out);
bool read(const boost::json::value& v, Tool& out);
bool read(const boost::json::value& v, ToolsListResult& out);

}  // namespace nuvrel::protocol
