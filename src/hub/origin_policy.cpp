/*
 * Turns allowed-origin patterns into a policy and checks request headers against it. Patterns and
 * Origin values pass through the same split_origin, so both sides are lowercased and cut alike
 * before they are compared as text. is_loopback_host stands apart: it reads a Host value, which
 * has no scheme, and needs no policy.
 */
#include "hub/origin_policy.h"

#include <algorithm>

namespace nuvrel::hub {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct SplitOrigin {
  std::string scheme;
  std::string host;
  std::string port;
};

/// Splits "scheme://host[:port]"; the host may be a bracketed IPv6 address.
std::optional<SplitOrigin> split_origin(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  SplitOrigin out{lower(text.substr(0, sep)), {}, {}};
  std::string_view rest = text.substr(sep + 3);
  if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
  std::size_t host_end = rest.size();
  if (rest.front() == '[') {
    host_end = rest.find(']');
    if (host_end == std::string_view::npos) return std::nullopt;
    // The bracket stays part of the host: in "[::1]:8080" it sits at index 4, so host_end is 5,
    // the host "[::1]" and the port "8080".
    ++host_end;
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host_end = colon;
  }
  out.host = lower(rest.substr(0, host_end));
  if (out.host.empty()) return std::nullopt;
  if (host_end < rest.size()) {
    if (rest[host_end] != ':') return std::nullopt;
    out.port = std::string(rest.substr(host_end + 1));
    // A colon with nothing after it is malformed, not the same as no port.
    if (out.port.empty()) return std::nullopt;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& OriginPolicy::default_patterns() {
  static const std::vector<std::string> k_defaults = {
      "https://nuvrel.com",
      "https://*.nuvrel.com",
      "http://127.0.0.1:*",
      "http://localhost:*",
  };
  return k_defaults;
}

base::Result<OriginPolicy> OriginPolicy::parse(const std::vector<std::string>& patterns) {
  OriginPolicy policy;
  for (const auto& text : patterns.empty() ? default_patterns() : patterns) {
    auto bad = [&](std::string_view why) {
      return base::fail("invalid allowed origin \"" + text + "\": " + std::string(why));
    };
    auto split = split_origin(text);
    if (!split) return bad("want scheme://host or scheme://host:port");
    Pattern p{split->scheme, split->host, false, split->port};
    if (p.host.starts_with("*.")) {
      p.subdomains = true;
      p.host.erase(0, 2);
    }
    // One leading "*." is already gone here, so a remaining star, as in "a*.com" or a bare "*", is
    // refused.
    if (p.host.empty() || p.host.find('*') != std::string::npos) return bad("a wildcard may only open the host");
    if (!p.port.empty() && p.port != "*" && !all_digits(p.port)) return bad("the port must be a number or *");
    policy.m_patterns.push_back(std::move(p));
  }
  return policy;
}

bool OriginPolicy::allows(std::string_view origin) const {
  const auto split = split_origin(origin);
  if (!split || (!split->port.empty() && !all_digits(split->port))) return false;
  return std::any_of(m_patterns.begin(), m_patterns.end(), [&](const Pattern& p) {
    if (p.scheme != split->scheme) return false;
    if (p.port != "*" && p.port != split->port) return false;
    if (!p.subdomains) return p.host == split->host;
    const std::string suffix = "." + p.host;
    // The dot in the suffix keeps "evilnuvrel.com" from matching "*.nuvrel.com", and the size
    // check demands something before it.
    return split->host.size() > suffix.size() && split->host.ends_with(suffix);
  });
}

bool is_loopback_host(std::string_view host) {
  std::string h = lower(host);
  std::string_view name = h;
  if (name.starts_with("[")) {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = name.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && all_digits(rest.substr(1)))) return false;
    return name.substr(0, close + 1) == "[::1]";
  }
  if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    // The first colon must start the port, so an unbracketed "::1" fails: ":1" is not all digits.
    if (!all_digits(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  return name == "127.0.0.1" || name == "localhost";
}

}  // namespace nuvrel::hub
