#include "hub/blob_endpoints.h"

#include "base/base64.h"
#include "base/big_buffer.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/url_query.h"
#include "hub/blob_answer.h"
#include "hub/bridge.h"
#include "hub/hub.h"
#include "hub/routing.h"

#include <fmt/format.h>

namespace nuvrel::hub {

namespace {

namespace json = boost::json;
namespace jr = base::json_read;
using base::log;

/// What download_file answers: the checked document, so that the base64
/// text is decoded where the parser put it rather than copied first.
struct DownloadedBlob {
  json::value doc;
  std::string filename;
  std::string mime_type;

  std::string_view data_base64() const { return doc.get_object().at("data_base64").get_string(); }
};

base::Result<DownloadedBlob> parse_download(std::string_view text) {
  auto doc = jr::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return base::fail("cannot read download result: not an object");
  const auto& o = doc->get_object();
  DownloadedBlob blob;
  std::string unused_guid;
  std::int64_t unused_size = 0;
  if (!jr::get(o, "filename", blob.filename) || !jr::get(o, "mime_type", blob.mime_type) ||
      !jr::get(o, "blob_guid", unused_guid) || !jr::get(o, "size", unused_size)) {
    return base::fail("cannot read download result: a member has the wrong type");
  }
  // Without its data the answer cannot stand for a file, not even an empty one.
  const auto* data = o.if_contains("data_base64");
  if (data == nullptr || !data->is_string()) return base::fail("cannot read download result: no data_base64 string");
  blob.doc = std::move(*doc);
  return blob;
}

/// A header value made of outside text: control characters (a line break
/// above all, which would start a header of its own) are left out.
std::string header_safe(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 0x20 && u != 0x7f) || c == '\t') out += c;
  }
  return out;
}

// Not built inside the coroutine: g++ 12 cannot keep braced lists of string
// literals in a coroutine frame.
json::object download_arguments(const std::string& workspace, const std::string& blob_guid) {
  return {{"workspace", workspace}, {"blob_guid", blob_guid}};
}

template <class T>
void release(T& value) {
  T().swap(value);
}

HttpResponse download_answer(const std::string& filename, const std::string& mime_type, std::string&& bytes) {
  HttpResponse res;
  res.headers.emplace_back("Content-Type", mime_type.empty() ? "application/octet-stream" : header_safe(mime_type));
  if (!filename.empty()) {
    res.headers.emplace_back("Content-Disposition", fmt::format("attachment; filename=\"{}\"", header_safe(filename)));
  }
  res.body = std::move(bytes);
  return res;
}

/// Room for the members beside the data and the closing brace of the
/// request's envelope.
constexpr std::size_t k_envelope_room = 256;

/// The params of upload_file written straight around the encoded bytes, as
/// ToolCallParams would write them (arguments sorted by name): the base64
/// text is by far the largest thing the hub sends, and is made only once.
std::string upload_params(std::string_view body, const std::string& workspace, const std::string& filename,
                          const std::string& mime_type) {
  std::string params;
  // Room for the closing brace of the request's envelope too, which ends
  // the params' buffer when the request is sent.
  base::reserve_big(params, body.size() / 3 * 4 + 4 + workspace.size() + filename.size() + mime_type.size() +
                                k_envelope_room);
  params = R"({"name":"upload_file","arguments":{"data_base64":")";
  base::append_base64(params, body);
  params += R"(","filename":)";
  base::append_json_string(params, filename);
  params += R"(,"mime_type":)";
  base::append_json_string(params, mime_type);
  params += R"(,"workspace":)";
  base::append_json_string(params, workspace);
  params += "}}";
  return params;
}

}  // namespace

boost::asio::awaitable<HttpResponse> handle_blob_download(Hub& hub, const HttpRequest& req) {
  if (req.method != "GET") co_return HttpResponse::text_error(405, "Method not allowed");
  const std::string workspace = base::query_value(req.query, "workspace");
  const std::string blob_guid = base::query_value(req.query, "blob");
  if (workspace.empty() || blob_guid.empty()) {
    co_return HttpResponse::text_error(400, "Missing required query parameters: workspace, blob");
  }
  auto org = co_await resolve_target_org(hub, "", workspace);
  if (!org) co_return HttpResponse::text_error(502, org.error().message);

  auto raw = co_await call_browser_tool(hub, *org, "download_file", download_arguments(workspace, blob_guid));
  if (!raw) {
    log().printf("[blob download] WebSocket call failed: {}", raw.error().message);
    co_return HttpResponse::text_error(502, "Download failed: " + raw.error().message);
  }
  if (auto file = read_downloaded_file(*raw)) {
    release(*raw);
    co_return download_answer(file->filename, file->mime_type, std::move(file->bytes));
  }
  // Not a plain success: read the answer whole, to name what is wrong with
  // it. Each stage frees what the next no longer needs, so a large answer is
  // held as raw answer, result text, parsed result and bytes in turn.
  auto text = parse_tool_result_text(std::move(*raw));
  if (!text) {
    log().printf("[blob download] Tool error: {}", text.error().message);
    co_return HttpResponse::text_error(500, "Download failed: " + text.error().message);
  }
  auto blob = parse_download(*text);
  release(*text);
  if (!blob) {
    log().printf("[blob download] Failed to parse result: {}", blob.error().message);
    co_return HttpResponse::text_error(500, "Failed to parse download result");
  }
  auto bytes = base::base64_decode(blob->data_base64());
  release(blob->doc);
  if (!bytes) {
    log().printf("[blob download] Failed to decode base64: {}", bytes.error().message);
    co_return HttpResponse::text_error(500, "Failed to decode file data");
  }
  co_return download_answer(blob->filename, blob->mime_type, std::move(*bytes));
}

boost::asio::awaitable<HttpResponse> handle_blob_upload(Hub& hub, const HttpRequest& req) {
  if (req.method != "POST") co_return HttpResponse::text_error(405, "Method not allowed");
  const std::string workspace = base::query_value(req.query, "workspace");
  const std::string filename = base::query_value(req.query, "filename");
  const std::string mime_type = base::query_value(req.query, "mime_type");
  if (workspace.empty() || filename.empty() || mime_type.empty()) {
    co_return HttpResponse::text_error(400, "Missing required query parameters: workspace, filename, mime_type");
  }
  // The session has read the body whole before routing (a broken body never
  // gets here), so the only body failure left to report is an empty one.
  if (req.body.empty()) co_return HttpResponse::text_error(400, "Empty request body");
  auto org = co_await resolve_target_org(hub, "", workspace);
  if (!org) co_return HttpResponse::text_error(502, org.error().message);

  protocol::JsonRpcRequest request{"2.0", nullptr, "tools/call", upload_params(req.body, workspace, filename, mime_type)};
  auto raw = co_await forward_to_org_with_timeout(hub, *org, std::move(request), hub.settings().hub_call_timeout);
  if (!raw) {
    log().printf("[blob upload] WebSocket call failed: {}", raw.error().message);
    co_return HttpResponse::text_error(502, "Upload failed: " + raw.error().message);
  }
  auto text = parse_tool_result_text(std::move(*raw));
  if (!text) {
    log().printf("[blob upload] Tool error: {}", text.error().message);
    co_return HttpResponse::text_error(500, "Upload failed: " + text.error().message);
  }
  co_return HttpResponse::json(std::move(*text));
}

}  // namespace nuvrel::hub
