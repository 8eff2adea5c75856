/*
 * Rejects blank input before it reaches the parser, and builds the message that parse_record
 * returns when its reader turns down a document's shape.
 */
#include "protocol/read_util.h"

#include "base/json_read.h"

namespace nuvrel::protocol::detail {

base::Result<boost::json::value> parse_document(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return base::fail("unexpected end of JSON input");
  }
  return base::json_read::parse(text);
}

base::Error shape_error(std::string_view record) {
  return base::Error{"cannot read " + std::string(record) + ": a member has the wrong JSON type"};
}

}  // namespace nuvrel::protocol::detail
