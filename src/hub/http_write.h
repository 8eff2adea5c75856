#pragma once

#include "hub/beast_types.h"
#include "hub/http_types.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace nuvrel::hub {

/// Writes `res` on `stream`; true when the connection may carry another
/// request. The answer to a HEAD request (`head`) has the status and the
/// headers of the full answer, its Content-Length included, and no body:
/// a body there would be read as the start of the next answer.
/// The status line and header that `write_response` sends for `res`, byte
/// for byte what Beast's serializer writes. `res.body` is left as it was.
std::string response_header(HttpResponse& res, unsigned version, bool keep_alive, bool head);

asio::awaitable<bool> write_response(tcp::socket& stream, HttpResponse res, unsigned version, bool keep_alive,
                                     bool head);

}  // namespace nuvrel::hub
