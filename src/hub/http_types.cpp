/*
 * Builds the answers that need no streaming: each factory starts from a default HttpResponse, so
 * what it leaves unset stays at status 200, no headers, an empty body and hold_open false.
 */
#include "hub/http_types.h"

namespace nuvrel::hub {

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
