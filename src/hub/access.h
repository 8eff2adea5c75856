#pragma once

#include "hub/http_types.h"
#include "hub/origin_policy.h"

#include <optional>
#include <string>

namespace nuvrel::hub {

/// The 403 answer for a request that may not use the hub, or nothing when it
/// may: its Host header must name the loopback interface (a page that
/// rebinds a DNS name to 127.0.0.1 still sends its own name), and an Origin
/// header, when present, must be allowed. Requests without Origin come from
/// agents, the CLI and the proxy, not from browser pages.
std::optional<HttpResponse> refuse_access(const OriginPolicy& origins, const std::optional<std::string>& host,
                                          const std::optional<std::string>& origin);

}  // namespace nuvrel::hub
