/*
 * Checks JSON text by running Boost's event parser with handlers that build no document. The plain
 * handler lets every event pass; the derived one also follows the nesting depth and the current
 * top-level key, so that it can keep the source text of one member's number. Both entry points
 * hand over the whole text in a single call, then turn input left after the first value into an
 * error. The number is handed out only once the entire text has passed.
 */
#include "base/json_validate.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nuvrel::base {

namespace {

using boost::json::error_code;
using boost::json::string_view;

/// Accepts every parse event and keeps nothing.
struct DiscardingHandler {
  // The parser compares sizes with these constants; the largest size_t leaves them without a
  // practical limit.
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  // True tells the parser to go on; false would stop it.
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

/// Keeps the text of one top-level member's number, and nothing else.
struct NumberMemberHandler : DiscardingHandler {
  explicit NumberMemberHandler(std::string_view wanted) : key(wanted) {}

  // A view: the caller's key must outlive the parser, which holds here because the parser is local
  // to one call.
  std::string_view key;
  // Containers open at the moment; 1 means directly inside the root.
  std::size_t depth = 0;
  // Tells a root object from a root array, whose elements also sit at depth 1.
  bool root_is_object = false;
  std::string current_key;
  // Set once current_key is complete. The key has to stay readable while its value is parsed, so
  // it is cleared only when the next key begins.
  bool key_done = false;
  std::string number;
  std::optional<std::string> found;

  // In {"result":{"id":7}} the 7 arrives at depth 2 and is passed over.
  bool at_member() const { return depth == 1 && root_is_object && current_key == key; }
  /// A value starts: a number's text is gathered, any other kind of value
  /// for the key hides an earlier number.
  bool value(bool is_number) {
    // In {"id":1,"id":"two"} the string drops the "1" found before, so the last member decides.
    if (at_member() && !is_number) found.reset();
    return true;
  }
  bool open(bool object) {
    // Has to come before the depth grows: the container is itself the member's value, and
    // at_member() would no longer match one level down.
    value(false);
    if (depth++ == 0) root_is_object = object;
    return true;
  }

  // These hide the base's functions without being virtual. That works because the parser is
  // instantiated with this very type and calls them on it.
  bool on_array_begin(error_code&) { return open(false); }
  bool on_array_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_object_begin(error_code&) { return open(true); }
  bool on_object_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_string_part(string_view, std::size_t, error_code&) { return value(false); }
  bool on_string(string_view, std::size_t, error_code&) { return value(false); }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    // Nested keys are skipped, so current_key still names the enclosing top-level member when its
    // value closes.
    if (depth != 1) return true;
    if (key_done) current_key.clear();
    key_done = false;
    current_key.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t n, error_code& ec) {
    if (depth != 1) return true;
    // A key may come in pieces, and `s` is only the last one, so it is appended like the others
    // before the key is marked complete.
    on_key_part(s, n, ec);
    key_done = true;
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    if (at_member()) number.append(s.data(), s.size());
    return true;
  }
  bool end_number(string_view s) {
    // The source text is kept, not the converted value: -3.5e2 stays "-3.5e2", and digits beyond a
    // double's precision survive.
    if (at_member()) {
      number.append(s.data(), s.size());
      found = std::move(number);
    }
    // Needed after the move too, since a moved-from string has no specified content and the next
    // number is appended to this one.
    number.clear();
    return true;
  }
  bool on_int64(std::int64_t, string_view s, error_code&) { return end_number(s); }
  bool on_uint64(std::uint64_t, string_view s, error_code&) { return end_number(s); }
  bool on_double(double, string_view s, error_code&) { return end_number(s); }
  bool on_bool(bool, error_code&) { return value(false); }
  bool on_null(error_code&) { return value(false); }
};

boost::json::parse_options validation_options() {
  boost::json::parse_options options;
  // The parser keeps its own stack, so depth costs memory, not recursion.
  options.max_depth = 100'000;
  options.allow_invalid_utf8 = true;
  return options;
}

}  // namespace

Status validate_json(std::string_view text) {
  boost::json::basic_parser<DiscardingHandler> parser(validation_options());
  error_code ec;
  // The false says that no more input follows, so an unfinished text such as "{" is an error and
  // not a pause.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // For "{} {}" the parser stops after the first value without an error; only the count of used
  // characters shows the rest.
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) return fail(ec.message());
  return {};
}

Result<std::optional<std::string>> validate_json_number_member(std::string_view text, std::string_view key) {
  boost::json::basic_parser<NumberMemberHandler> parser(validation_options(), key);
  error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) return fail(ec.message());
  // An empty optional here is a success: the text is valid, but the key has no number.
  return std::move(parser.handler().found);
}

}  // namespace nuvrel::base
