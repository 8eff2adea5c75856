#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>

namespace nuvrel::mirror {

/// GET http://127.0.0.1:<port>/blob/download?workspace=..&blob=..: the whole
/// body on status 200, "HTTP <status>" otherwise, "HTTP request failed: ..."
/// when the exchange breaks (a body cut short included, so a partial
/// attachment is never taken for the whole). No time-out of its own.
base::Result<std::string> download_blob_http(std::int64_t port, const std::string& workspace,
                                             const std::string& blob);

}  // namespace nuvrel::mirror
