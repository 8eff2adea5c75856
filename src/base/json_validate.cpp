/*
 * Decides whether a text is one JSON value by running Boost.JSON's event parser with a handler
 * that throws the events away. A text that fails gets a second pass if it holds lone surrogate
 * escapes that can be mended; otherwise the first error is returned.
 */
#include "base/json_validate.h"

#include "base/lone_surrogates.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>

#include <cstdint>

namespace nuvrel::base {

namespace {

using boost::json::error_code;
using boost::json::string_view;

/// Accepts every parse event and keeps nothing.
struct DiscardingHandler {
  // The largest size_t, so that the handler sets no practical length limit of its own.
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  // Returning true tells the parser to go on; no event here ever stops it.
  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t, error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t, error_code&) { return true; }
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) { return true; }
  bool on_key_part(string_view, std::size_t, error_code&) { return true; }
  bool on_key(string_view, std::size_t, error_code&) { return true; }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, string_view, error_code&) { return true; }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
  bool on_double(double, string_view, error_code&) { return true; }
  bool on_bool(bool, error_code&) { return true; }
  bool on_null(error_code&) { return true; }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

boost::json::parse_options validation_options() {
  boost::json::parse_options options;
  // The parser keeps its own stack, so depth costs memory, not recursion.
  options.max_depth = 100'000;
  // Without this, a raw byte such as FF inside a string would fail the whole text.
  options.allow_invalid_utf8 = true;
  return options;
}

Status validate_once(std::string_view text) {
  boost::json::basic_parser<DiscardingHandler> parser(validation_options());
  error_code ec;
  // The false says that no more input follows, so a text that breaks off, such as "{", is an error
  // and not a wait for the rest.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops after the first value without an error; the second pair of braces in "{} {}"
  // is caught only here.
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

Status validate_json(std::string_view text) {
  auto valid = validate_once(text);
  if (valid) return valid;
  // Lone surrogate escapes are JSON that the reader reads (as U+FFFD).
  if (auto mended = mend_lone_surrogates(text)) return validate_once(*mended);
  return valid;
}

}  // namespace nuvrel::base
