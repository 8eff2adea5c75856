/*
 * Checks Host before Origin and answers with the first failure. A missing Host is refused while a
 * missing Origin passes, so the policy judges only origins actually sent.
 */
#include "hub/access.h"

namespace nuvrel::hub {

std::optional<HttpResponse> refuse_access(const OriginPolicy& origins, const std::optional<std::string>& host,
                                          const std::optional<std::string>& origin) {
  if (!host || !is_loopback_host(*host)) {
    return HttpResponse::text_error(403, "Forbidden: the Host header must name 127.0.0.1, localhost or [::1]");
  }
  if (origin && !origins.allows(*origin)) {
    return HttpResponse::text_error(403, "Forbidden: origin not allowed");
  }
  return std::nullopt;
}

}  // namespace nuvrel::hub
