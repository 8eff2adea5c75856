/*
 * Turns the text of a tab's first message into a BrowserHello, passing through one helper that
 * insists on a JSON object. Only syntax and member types are checked here; whether the hello may
 * register is left to valid().
 */
#include "hub/browser_records.h"

#include "base/json_read.h"

#include <boost/json.hpp>

namespace nuvrel::hub {

namespace json = boost::json;
namespace jr = base::json_read;

namespace {

base::Result<json::object> parse_object(std::string_view text, std::string_view record) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return base::fail("unexpected end of JSON input");
  }
  auto doc = jr::parse(text);
  if (!doc) return std::unexpected(doc.error());
  // A null document is read as an object without members, not rejected as a wrong type.
  if (doc->is_null()) return json::object{};
  if (!doc->is_object()) return base::fail("cannot read " + std::string(record) + ": not an object");
  return std::move(doc->get_object());
}

}  // namespace

base::Result<BrowserHello> parse_hello(std::string_view text) {
  auto o = parse_object(text, "BrowserHello");
  if (!o) return std::unexpected(o.error());
  BrowserHello h;
  if (!jr::get(*o, "type", h.type) || !jr::get(*o, "hostname", h.hostname) ||
      !jr::get(*o, "fullUrl", h.full_url) || !jr::get(*o, "orgId", h.org_id)) {
    return base::fail("cannot read BrowserHello: a member has the wrong JSON type");
  }
  return h;
}

}  // namespace nuvrel::hub
