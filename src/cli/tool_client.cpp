/*
 * Sends one JSON-RPC tools/call to a local port and boils the reply down to a single text or a
 * single error message. call_tool builds the body, posts it, then reads the reply in two layers:
 * read_answer takes the envelope apart, and read_tool_result the result found inside it. Each
 * layer hands its failure up as an error value, and call_tool puts a prefix in front that tells
 * which stage failed. A tool's own error text is passed on without a prefix.
 */
#include "cli/tool_client.h"

#include "base/http_client.h"
#include "base/json_read.h"
#include "base/json_writer.h"

#include <boost/json/value.hpp>
#include <fmt/format.h>

namespace nuvrel::cli {

namespace json = boost::json;

namespace {

// The id can stay at 1 because each POST carries one request and read_answer does not compare ids.
// Empty arguments leave their key out, so params then holds just the name.
std::string request_body(std::string_view name, const json::object& arguments) {
  base::JsonWriter w;
  w.begin_object().key("jsonrpc").string("2.0").key("id").integer(1).key("method").string("tools/call");
  w.key("params").begin_object().key("name").string(name);
  if (!arguments.empty()) w.key("arguments").value(arguments);
  w.end_object().end_object();
  return w.take();
}

/// What the client needs of a JSON-RPC response: its error message, or its
/// raw result (null when absent).
struct Answer {
  bool has_error = false;
  std::string error_message;
  json::value result;
};

base::Result<Answer> read_answer(std::string_view body) {
  auto parsed = base::json_read::parse(body);
  if (!parsed) return std::unexpected(parsed.error());
  Answer answer;
  // A body of null gives an answer with neither error nor result, which read_tool_result then
  // reports as a failure.
  if (parsed->is_null()) return answer;
  if (!parsed->is_object()) return base::fail("response is not a JSON object");
  const auto& o = parsed->get_object();
  std::string version;
  json::object error;
  if (!base::json_read::get(o, "jsonrpc", version)) return base::fail("jsonrpc is not a string");
  if (!base::json_read::get(o, "error", error)) return base::fail("error is not an object");
  base::json_read::get(o, "result", answer.result);
  // The member is looked up again because `error` is empty for an absent or null member as well as
  // for {}. Of these only {} counts as an error, and it ends as "server error: " with no message.
  if (const auto* e = o.if_contains("error"); e && e->is_object()) {
    std::int64_t code = 0;
    if (!base::json_read::get(error, "code", code)) return base::fail("error code is not an integer");
    if (!base::json_read::get(error, "message", answer.error_message)) return base::fail("error message is not a string");
    answer.has_error = true;
  }
  return answer;
}

/// The first content item's text and the result's error flag.
struct ToolOutcome {
  bool is_error = false;
  bool has_content = false;
  std::string first_text;
};

base::Result<ToolOutcome> read_tool_result(const json::value& result) {
  // An absent result reads as empty text, which is no JSON at all.
  if (result.is_null()) {
    auto empty = base::json_read::parse("");
    return std::unexpected(empty ? base::Error{"missing result"} : empty.error());
  }
  if (!result.is_object()) return base::fail("result is not a JSON object");
  const auto& o = result.get_object();
  ToolOutcome outcome;
  if (!base::json_read::get(o, "isError", outcome.is_error)) return base::fail("isError is not a boolean");
  json::value content;
  base::json_read::get(o, "content", content);
  if (content.is_null()) return outcome;
  if (!content.is_array()) return base::fail("content is not an array");
  for (const auto& item : content.get_array()) {
    std::string type, text;
    if (!item.is_null()) {
      if (!item.is_object()) return base::fail("content item is not an object");
      if (!base::json_read::get(item.get_object(), "type", type)) return base::fail("content type is not a string");
      if (!base::json_read::get(item.get_object(), "text", text)) return base::fail("content text is not a string");
    }
    // Items after the first are still checked, so a badly typed second item fails the whole read,
    // but their text is dropped. A null item counts as content with empty text.
    if (!outcome.has_content) outcome.first_text = std::move(text);
    outcome.has_content = true;
  }
  return outcome;
}

}  // namespace

base::Result<std::string> call_tool(int port, std::string_view name, const json::object& arguments) {
  auto response = base::http_post(port, "/mcp", "application/json", request_body(name, arguments));
  if (!response) {
    if (response.error().stage != base::HttpStage::receive_body) {
      return base::fail(fmt::format("cannot connect to nuvrelcli on port {}. Start it first by running 'nuvrelcli' "
                                    "(or 'nuvrelcli mcp') and keep it open",
                                    port));
    }
    return base::fail("failed to read response: " + response.error().message);
  }
  // The HTTP status is not consulted: a 500 whose body holds a valid result still succeeds.
  auto answer = read_answer(response->body);
  if (!answer) return base::fail("failed to parse response: " + answer.error().message);
  if (answer->has_error) return base::fail("server error: " + answer->error_message);
  auto outcome = read_tool_result(answer->result);
  if (!outcome) return base::fail("failed to parse tool result: " + outcome.error().message);
  if (!outcome->is_error && outcome->has_content) return std::move(outcome->first_text);
  return base::fail(outcome->has_content ? outcome->first_text : "unknown error");
}

}  // namespace nuvrel::cli
