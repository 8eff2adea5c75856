#pragma once

#include "base/result.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

/// Shared steps of the record readers.
namespace nuvrel::protocol::detail {

/// Parses one whole document; empty input reads as a truncated document.
base::Result<boost::json::value> parse_document(std::string_view text);

/// The error of a record whose JSON does not have the record's shape.
base::Error shape_error(std::string_view record);

/// Runs `read` on the parsed text and turns a false into the shape error.
template <class Record, class Reader>
base::Result<Record> parse_record(std::string_view text, std::string_view name, Reader read) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  Record out;
  if (!read(*doc, out)) return std::unexpected(shape_error(name));
  return out;
}

}  // namespace nuvrel::protocol::detail
