#pragma once

#include "hub/http_types.h"

/// The byte-moving half of attachment transfer, on the MCP listener: raw
/// file bytes over HTTP on one side, base64 inside the tab's download_file
/// and upload_file tools on the other. Transfers are held whole in memory.
namespace nuvrel::hub {

/// GET /blob/download?workspace=&blob=: the blob's bytes with its MIME type
/// and, when it has a name, a Content-Disposition naming it.
boost::asio::awaitable<HttpResponse> handle_blob_download(Hub& hub, const HttpRequest& req);

/// POST /blob/upload?workspace=&filename=&mime_type=: the body becomes a
/// new attachment; the answer is the tab's JSON result text.
boost::asio::awaitable<HttpResponse> handle_blob_upload(Hub& hub, const HttpRequest& req);

}  // namespace nuvrel::hub
