/*
 * Turns strings, numbers and JSON values into the text that messages show. quote walks its input
 * one UTF-8 code point at a time and escapes what cannot be seen. number and value both end in
 * append_number, so a double looks the same alone and inside a JSON value. For value, walk_sorted
 * drives a ValueText visitor through its callbacks. The append helpers add to a string the caller
 * owns, so nested output grows in one buffer.
 */
#include "base/format.h"

#include "base/json_walk.h"

#include <boost/json.hpp>
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace nuvrel::base::format {

namespace {

constexpr char k_hex[] = "0123456789abcdef";

// Writes exactly `digits` hex digits, highest first, zeros included; higher bits are dropped.
// Value 0x1f with 4 digits uses shifts 12, 8, 4 and 0 and gives "001f".
void append_hex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += k_hex[(value >> shift) & 0xF];
}

/// Letters, marks, numbers, punctuation, symbols and the ASCII space: what a
/// reader can see and tell apart in a quoted string.
bool is_printable(utf8proc_int32_t cp) {
  // The ASCII space has category ZS, which is refused below, so it must be let through first;
  // other spaces such as U+00A0 get escaped.
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CN: case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS: case UTF8PROC_CATEGORY_CO: case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

void append_escaped(std::string& out, utf8proc_int32_t cp) {
  switch (cp) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  const auto u = static_cast<std::uint32_t>(cp);
  if (u < 0x80) {
    out += "\\x";
    append_hex(out, u, 2);
  } else if (u < 0x10000) {
    out += "\\u";
    append_hex(out, u, 4);
  } else {
    out += "\\U";
    append_hex(out, u, 8);
  }
}

/// Shortest round-trip digits and decimal exponent of a finite double
/// (1234.5 gives "12345" and 3).
void shortest_digits(double x, std::string& digits, int& exponent) {
  // The shortest form has at most 17 digits, a point and an exponent such as "e-308", so it fits
  // and the error code need not be looked at.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = sci.find('e');
  // Digits are appended, so `digits` has to arrive empty. The sign is not among them:
  // append_number writes it.
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const char* exp_begin = sci.data() + e + 1;
  // from_chars takes a minus sign but not a plus, so the "+" in "1.2345e+03" has to be skipped.
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, sci.data() + sci.size(), exponent);
}

void append_number(std::string& out, double x) {
  // NaN and the infinities have no digits or exponent, so they must be gone before shortest_digits
  // looks for the "e".
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "+Inf" : "-Inf";
    return;
  }
  // signbit also sees the sign of negative zero, which x < 0 would miss: -0.0 gives "-0".
  if (std::signbit(x)) out += '-';
  std::string digits;
  int exponent = 0;
  shortest_digits(x, digits, exponent);
  if (exponent < -4 || exponent >= 6) {
    // 1.5e7 has digits "15" and exponent 7 and gives "1.5e+07"; a lone digit gets no point, as in
    // "1e+06". The exponent is padded to two digits.
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (exponent < 0) {
    // 0.00012 has digits "12" and exponent -4, so three zeros follow "0.".
    out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    // A whole number: 1200 has digits "12" and exponent 3, so 3 + 1 - 2 = 2 zeros are added.
    out.append(digits).append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    // 1234.5 has exponent 3, so the point goes after four digits.
    const auto point = static_cast<std::size_t>(exponent) + 1;
    out.append(digits, 0, point).append(".").append(digits, point);
  }
}

/// An integer reads as the number it is (1000000 shows as 1e+06, like
/// 1e6), except beyond 2^53, where a double would lose digits of what may
/// well be an identifier: those keep their exact digits.
template <class Integer>
void append_integer(std::string& out, Integer n) {
  constexpr std::uint64_t k_exact = std::uint64_t{1} << 53;
  std::uint64_t magnitude = static_cast<std::uint64_t>(n);
  if constexpr (std::is_signed_v<Integer>) {
    // Negating as unsigned is defined even for the smallest int64, whose magnitude 2^63 has no
    // signed counterpart.
    if (n < 0) magnitude = std::uint64_t{0} - magnitude;
  }
  if (magnitude <= k_exact) {
    append_number(out, static_cast<double>(n));
  } else {
    out += std::to_string(n);
  }
}

/// %v of a decoded value: "map[k:v k:v]" with sorted keys, "[a b]", "<nil>".
class ValueText final : public JsonVisitor {
 public:
  explicit ValueText(std::string& out) : m_out(out) {}

  void scalar(const boost::json::value& v) override {
    switch (v.kind()) {
      case boost::json::kind::bool_: m_out += v.get_bool() ? "true" : "false"; return;
      case boost::json::kind::int64: append_integer(m_out, v.get_int64()); return;
      case boost::json::kind::uint64: append_integer(m_out, v.get_uint64()); return;
      case boost::json::kind::double_: append_number(m_out, v.get_double()); return;
      case boost::json::kind::string: m_out.append(v.get_string()); return;
      // Null ends up here; arrays and objects are expected through begin_array and begin_object.
      default: m_out += "<nil>"; return;
    }
  }
  void begin_array() override { m_out += '['; }
  void item(std::size_t index) override {
    if (index > 0) m_out += ' ';
  }
  void end_array() override { m_out += ']'; }
  void begin_object() override { m_out += "map["; }
  // Stops at the colon, because the member's value arrives in a later callback.
  void member(std::string_view key, std::size_t index) override {
    if (index > 0) m_out += ' ';
    m_out.append(key).append(":");
  }
  void end_object() override { m_out += ']'; }

 private:
  // Not owned: the string must outlive the visitor.
  std::string& m_out;
};

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // Only one byte is escaped before decoding resumes at the next, so valid text after a bad byte
    // still shows as itself.
    if (n <= 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (is_printable(cp)) {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
    } else {
      append_escaped(out, cp);
    }
    i += static_cast<std::size_t>(n);
  }
  out += '"';
  return out;
}

// Items go in bare, so {"b c"} and {"b", "c"} give the same text.
std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

std::string number(double x) {
  std::string out;
  append_number(out, x);
  return out;
}

std::string value(const boost::json::value& v) {
  std::string out;
  ValueText text(out);
  walk_sorted(v, text);
  return out;
}

}  // namespace nuvrel::base::format
