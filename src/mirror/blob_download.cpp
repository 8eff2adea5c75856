/*
 * Fetches one attachment with a single GET and turns both a broken exchange and a status other
 * than 200 into an error message.
 */
#include "mirror/blob_download.h"

#include "base/http_client.h"
#include "base/url_query.h"

#include <fmt/format.h>

namespace nuvrel::mirror {

base::Result<std::string> download_blob_http(std::int64_t port, const std::string& workspace,
                                             const std::string& blob) {
  // Both values are escaped, so a character such as '&' in one cannot start another parameter.
  auto target = fmt::format("/blob/download?workspace={}&blob={}", base::query_escape(workspace),
                            base::query_escape(blob));
  auto response = base::http_get(port, target);
  if (!response) return base::fail("HTTP request failed: " + response.error().message);
  if (response->status != 200) return base::fail(fmt::format("HTTP {}", response->status));
  return std::move(response->body);
}

}  // namespace nuvrel::mirror
