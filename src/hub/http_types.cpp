/*
 * Finds request headers and builds the common kinds of answer as plain values, without touching a
 * socket. The builders set no Content-Length; that is worked out from the body when the answer is
 * written.
 */
#include "hub/http_types.h"

#include <algorithm>

namespace nuvrel::hub {

namespace {

// Folds ASCII letters only, whatever the locale: 'A' (65) + 32 gives 'a' (97). The size check must
// come first, since std::equal reads b for the whole length of a.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

HttpResponse HttpResponse::json(std::string body) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

HttpResponse HttpResponse::text_error(unsigned status, std::string_view message) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::string(message) + "\n";
  return r;
}

HttpResponse HttpResponse::empty(unsigned status) {
  HttpResponse r;
  r.status = status;
  return r;
}

}  // namespace nuvrel::hub
