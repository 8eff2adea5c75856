#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::hub {

/// Which browser origins may use the hub, and which Host headers name it.
///
/// A pattern is "scheme://host" with an optional ":port". The host may start
/// with "*." to allow every subdomain (not the domain itself); the port may
/// be "*" to allow any port or none. Matching ignores the case of scheme and
/// host.
class OriginPolicy {
 public:
  /// The web app's own HTTPS origins and the loopback origins on any port.
  static const std::vector<std::string>& default_patterns();

  /// Fails with "invalid allowed origin %q: <why>" on a malformed pattern.
  /// An empty list gives the default patterns.
  static base::Result<OriginPolicy> parse(const std::vector<std::string>& patterns);

  /// Whether a request's Origin header value may be served.
  bool allows(std::string_view origin) const;

 private:
  struct Pattern {
    std::string scheme;
    std::string host;  // without the "*." when `subdomains`
    bool subdomains = false;
    std::string port;  // "" = none, "*" = any
  };
  std::vector<Pattern> m_patterns;
};

/// Whether a Host header value names this machine's loopback interface:
/// 127.0.0.1, localhost or [::1], each with or without a port. Requests
/// naming anything else are refused, which closes DNS rebinding.
bool is_loopback_host(std::string_view host);

}  // namespace nuvrel::hub
