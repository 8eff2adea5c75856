#include "base/json_read.h"

#include "base/lone_surrogates.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace nuvrel::base::json_read {

namespace json = boost::json;

namespace {

using json::error_code;
using json::string_view;

/// The double nearest to the decimal `text`. Boost's own conversion can be
/// one unit in the last place off, and then a number the writer put out as
/// the shortest text for its double reads back as another double. Where the
/// standard conversion finds no double (an underflow), Boost's result (zero)
/// stands.
double correctly_rounded(const std::string& text, double fallback) {
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  return ec == std::errc{} && end == text.data() + text.size() ? d : fallback;
}

/// Builds the document exactly as Boost's own parser does (the parser keeps
/// its nesting on a stack of its own, so depth costs no recursion), except
/// that a number overflowing a double stops the parse instead of becoming an
/// infinity.
struct DocumentHandler {
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();

  DocumentHandler(unsigned char* scratch, std::size_t size) : stack(json::storage_ptr(), scratch, size) {}

  json::value_stack stack;
  /// The text of the number being read: to name it in an error, and to
  /// convert a double exactly.
  std::string number;
  std::string out_of_range;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t n, error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    number.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    number.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, string_view s, error_code& ec) {
    number.append(s.data(), s.size());
    if (!std::isfinite(d)) {
      out_of_range = std::move(number);
      number.clear();
      ec = json::error::exponent_overflow;
      return false;
    }
    stack.push_double(correctly_rounded(number, d));
    number.clear();
    return true;
  }
  bool on_bool(bool b, error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

json::parse_options reader_options() {
  json::parse_options options;
  options.max_depth = k_max_depth;
  return options;
}

/// Parses the value at the start of `text`; `whole` also refuses anything
/// but white space after it.
base::Result<json::value> parse_once(std::string_view text, bool whole) {
  // The parser's working stack starts in this frame: growing it on the heap
  // was three allocations for a document of a few dozen values.
  unsigned char scratch[2048];
  json::basic_parser<DocumentHandler> parser(reader_options(), scratch, sizeof scratch);
  DocumentHandler& handler = parser.handler();
  handler.stack.reset();
  error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!handler.out_of_range.empty()) return base::fail("number out of range: " + handler.out_of_range);
  if (!ec && whole && used < text.size()) ec = json::error::extra_data;
  if (ec) return base::fail(ec.message());
  return handler.stack.release();
}

/// parse_once(), and once more with lone surrogate escapes read as U+FFFD
/// when the text holds any: a document costs the second pass only when the
/// first has failed.
base::Result<json::value> parse_value(std::string_view text, bool whole) {
  auto value = parse_once(text, whole);
  if (value) return value;
  if (auto mended = base::mend_lone_surrogates(text)) return parse_once(*mended, whole);
  return value;
}

}  // namespace

base::Result<json::value> parse(std::string_view text) { return parse_value(text, true); }

base::Result<json::value> parse_first(std::string_view text) { return parse_value(text, false); }

}  // namespace nuvrel::base::json_read
