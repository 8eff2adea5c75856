/*
 * Answers the two file-transfer tool calls with small JSON texts that hold a loopback URL and a
 * curl command. A download first asks the organization's tab for the blob's details, runs the
 * reply through parse_tool_result_text and parse_blob_info, and then formats it; an upload is
 * built from the arguments and the hub's port alone. A failing step ends the call with an error
 * result whose prefix tells which step it was.
 */
#include "hub/blob_tools.h"

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/url_query.h"
#include "hub/bridge.h"
#include "hub/hub.h"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <cstdint>

namespace nuvrel::hub {

namespace {

namespace json = boost::json;
namespace jr = base::json_read;

/// What _internal_get_blob_info tells about a blob.
struct BlobInfo {
  std::string blob_guid;
  std::string filename;
  std::string mime_type;
  std::int64_t size = 0;
};

base::Result<BlobInfo> parse_blob_info(std::string_view text) {
  auto doc = jr::parse(text);
  if (!doc) return std::unexpected(doc.error());
  BlobInfo info;
  // A JSON null is accepted and gives empty strings and size 0; other values that are not objects
  // are errors.
  if (doc->is_null()) return info;
  if (!doc->is_object()) return base::fail("cannot read blob info: not an object");
  const auto& o = doc->get_object();
  // An absent member keeps its default, so a reply without "size" passes with 0, while
  // {"size":"12"} fails. Members not asked for here are ignored.
  if (!jr::get(o, "blob_guid", info.blob_guid) || !jr::get(o, "filename", info.filename) ||
      !jr::get(o, "mime_type", info.mime_type) || !jr::get(o, "size", info.size)) {
    return base::fail("cannot read blob info: a member has the wrong type");
  }
  return info;
}

// A missing value and one of another type both become an empty string, so the callers' empty()
// checks report blob_guid 5 just as they report no blob_guid.
std::string string_argument(const json::object& arguments, std::string_view key) {
  const auto* v = arguments.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

/// `text` as it may stand between single quotes in a POSIX shell: the hints
/// are commands an agent runs, and a file name comes from outside.
std::string shell_single_quoted(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The shell has no escape inside single quotes, so the quote is closed, an escaped one added
    // and the string reopened: it's becomes it'\''s. The caller supplies the outer pair.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

/// Members sorted by name, indented by two spaces.
protocol::ToolCallResult json_answer(const json::object& members) {
  return protocol::text_result(base::to_json(members, "  "));
}

// Plain functions, not coroutines: g++ 12 cannot keep braced lists of string
// literals in a coroutine frame.
json::object blob_arguments(const std::string& workspace, const std::string& blob_guid) {
  return {{"workspace", workspace}, {"blob_guid", blob_guid}};
}

protocol::ToolCallResult download_answer(const BlobInfo& info, const std::string& url) {
  return json_answer({
      {"blob_guid", info.blob_guid},
      {"download_url", url},
      {"filename", info.filename},
      {"hint", fmt::format("Use curl or HTTP GET to download: curl -o '{}' '{}'", shell_single_quoted(info.filename),
                           url)},
      {"mime_type", info.mime_type},
      {"size", info.size},
  });
}

}  // namespace

std::string blob_download_url(int port, std::string_view workspace, std::string_view blob_guid) {
  // Escaping keeps a value inside its own parameter: the workspace "Team Notes & more" becomes
  // Team+Notes+%26+more, where a bare & would start another parameter.
  return fmt::format("http://127.0.0.1:{}/blob/download?workspace={}&blob={}", port, base::query_escape(workspace),
                     base::query_escape(blob_guid));
}

std::string blob_upload_url(int port, std::string_view workspace, std::string_view filename,
                            std::string_view mime_type) {
  return fmt::format("http://127.0.0.1:{}/blob/upload?workspace={}&filename={}&mime_type={}", port,
                     base::query_escape(workspace), base::query_escape(filename), base::query_escape(mime_type));
}

boost::asio::awaitable<protocol::ToolCallResult> handle_download_file_tool(Hub& hub, const json::object& arguments,
                                                                          const std::string& org) {
  const std::string workspace = string_argument(arguments, "workspace");
  const std::string blob_guid = string_argument(arguments, "blob_guid");
  if (workspace.empty() || blob_guid.empty()) {
    co_return protocol::text_result("Missing required parameters: workspace, blob_guid", true);
  }
  auto raw = co_await call_browser_tool(hub, org, "_internal_get_blob_info", blob_arguments(workspace, blob_guid));
  // Transport failures and errors reported by the tool end up in one result here, so both get the
  // "Failed to get blob info" prefix below.
  auto text = raw ? parse_tool_result_text(std::move(*raw)) : std::unexpected(raw.error());
  if (!text) co_return protocol::text_result("Failed to get blob info: " + text.error().message, true);
  auto info = parse_blob_info(*text);
  if (!info) co_return protocol::text_result("Failed to parse blob info: " + info.error().message, true);

  // The URL carries the blob_guid the agent sent, not the one in the reply; the two may differ,
  // and the answer then shows both.
  co_return download_answer(*info, blob_download_url(hub.mcp_port(), workspace, blob_guid));
}

protocol::ToolCallResult handle_upload_file_tool(Hub& hub, const json::object& arguments) {
  const std::string workspace = string_argument(arguments, "workspace");
  const std::string filename = string_argument(arguments, "filename");
  const std::string mime_type = string_argument(arguments, "mime_type");
  if (workspace.empty() || filename.empty() || mime_type.empty()) {
    return protocol::text_result("Missing required parameters: workspace, filename, mime_type", true);
  }
  const std::string url = blob_upload_url(hub.mcp_port(), workspace, filename, mime_type);
  return json_answer({
      {"hint", fmt::format("POST the raw file data using curl: curl -X POST --data-binary '@/path/to/{}' '{}'",
                           shell_single_quoted(filename), url)},
      {"upload_url", url},
  });
}

}  // namespace nuvrel::hub
