#pragma once

#include <boost/container/small_vector.hpp>
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace nuvrel::base {

/// The one JSON writer of the program. Escapes <, >, &, U+2028, U+2029,
/// control characters and invalid UTF-8; writes integers exactly and other
/// numbers in their shortest round-trip form. Typed records call the member
/// functions in their declared order; untyped values go through value(),
/// which sorts object members by key (byte order).
class JsonWriter {
 public:
  /// An empty indent unit writes compact JSON; otherwise every nesting level
  /// is indented by one unit ("  " or "\t").
  explicit JsonWriter(std::string_view indent = {});

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  /// The next member's key; the value call that follows completes the member.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& integer(std::int64_t number);
  JsonWriter& uinteger(std::uint64_t number);
  JsonWriter& number(double number);
  JsonWriter& boolean(bool flag);
  JsonWriter& null();
  /// Inserts already serialised JSON unchanged (raw `params` and `result`).
  JsonWriter& raw(std::string_view json);
  /// Writes an untyped value with sorted object keys.
  JsonWriter& value(const boost::json::value& v);
  JsonWriter& value(const boost::json::object& o);

  /// Room for `bytes` of output in all, so that a large raw member is not
  /// followed by a reallocation that doubles it for a closing bracket.
  void reserve(std::size_t bytes) { m_out.reserve(bytes); }

  const std::string& str() const { return m_out; }
  std::string take() { return std::move(m_out); }

 private:
  void before_value();
  void newline_and_indent();
  JsonWriter& close(char bracket);

  struct Level {
    bool object;
    std::size_t count;
  };
  std::string m_indent;
  std::string m_out;
  /// Documents rarely nest deeper than this: no allocation for the levels.
  boost::container::small_vector<Level, 8> m_levels;
  bool m_after_key = false;
};

/// Serialises an untyped value; keys sorted; compact when indent is empty.
std::string to_json(const boost::json::value& v, std::string_view indent = {});

/// Appends `text` as a quoted JSON string with the program's escapes.
void append_json_string(std::string& out, std::string_view text);

/// Shortest text that reads back as the same double: plain notation for
/// 1e-6 <= |x| < 1e21, exponent form ("1e+21", "1e-7") otherwise.
/// NaN and infinities have no JSON form and are written as null.
std::string format_json_double(double x);

}  // namespace nuvrel::base
