/*
 * Writes JSON, compact or indented, into one growing string. Keys and values first pass through
 * before_value(), which uses the innermost open level to decide on a comma and a line break, so
 * callers place no separators. A parsed Boost value is walked in key order and fed into the same
 * calls, so both routes share one format. Callers must write in document order, with key() before
 * each object member and an end call for each begin.
 */
#include "base/json_writer.h"

#include "base/json_walk.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace nuvrel::base {

namespace {

constexpr char k_hex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned code) {
  out += "\\u";
  out += k_hex[(code >> 12) & 0xF];
  out += k_hex[(code >> 8) & 0xF];
  out += k_hex[(code >> 4) & 0xF];
  out += k_hex[code & 0xF];
}

/// The ASCII bytes that go out as they are: printable, and neither a quote,
/// a backslash nor one of the three that HTML reads.
constexpr auto k_plain = [] {
  // Starts all false, which leaves control characters and the bytes from 0x80 up to the slower
  // branches of append_json_string().
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (const unsigned char c : {'"', '\\', '<', '>', '&'}) plain[c] = false;
  return plain;
}();

/// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Tests the bound before reading, so a sequence cut off by the end of the text counts as
  // invalid.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b0 < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes; they match no
  // branch and end at the final return 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of plain bytes, most of any text, are copied whole.
    std::size_t end = i;
    while (end < text.size() && k_plain[static_cast<unsigned char>(text[end])]) ++end;
    out.append(text.data() + i, end - i);
    i = end;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&': append_u_escape(out, c); break;
        default:
          if (c < 0x20) append_u_escape(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    // Only one byte is skipped, so reading resumes at the next one: FF FE gives two replacement
    // escapes, and a good character after a bad byte survives.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) break JavaScript string literals.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // The last byte tells the two apart: A8 gives 2028 and A9 gives 2029.
      append_u_escape(out, 0x2028u + (static_cast<unsigned char>(text[i + 2]) - 0xA8u));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

std::string format_json_double(double x) {
  // JSON has no form for infinities or NaN.
  if (!std::isfinite(x)) return "null";
  // Shortest round-trip digits first; the notation is chosen afterwards so
  // that large values read "123456789012345680000", not their exact binary
  // expansion.
  char buf[64];
  // For 1234.5 this gives "1.2345e+03", from which the code below takes the digits 12345 and the
  // exponent 3.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e_pos = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  int exponent = 0;
  // from_chars reads a minus sign but rejects a plus, so a plus is stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

  std::string out = negative ? "-" : "";
  const double a = std::fabs(x);
  // Zero is kept out because it is below 1e-6 and would otherwise get an exponent.
  if (a != 0.0 && (a < 1e-6 || a >= 1e21)) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    // Going through an int drops the padding of to_chars: "1e-07" goes out as "1e-7".
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
  }
  // Plain notation: the decimal point sits after (exponent + 1) digits.
  const int point = exponent + 1;
  // 0.00015 has the digits 15 and exponent -4, so point is -3: "0.", three zeros, then 15.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 100 has the single digit 1 and point 3, so two zeros follow and no decimal point.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 1234.5 has point 4: 1234 goes before the decimal point and 5 after it.
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

JsonWriter::JsonWriter(std::string_view indent) : m_indent(indent) {}

// Indents by the number of levels open at the time of the call, so the order of this call and any
// push or pop matters.
void JsonWriter::newline_and_indent() {
  m_out += '\n';
  for (std::size_t i = 0; i < m_levels.size(); ++i) m_out += m_indent;
}

void JsonWriter::before_value() {
  // The key has already counted the member and placed its comma, so its value follows on the same
  // line.
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  // Counts this item and tests whether another came before it: the first gets no comma.
  if (level.count++ > 0) m_out += ',';
  if (!m_indent.empty()) newline_and_indent();
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(m_out, name);
  m_out += m_indent.empty() ? ":" : ": ";
  m_after_key = true;
  return *this;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  m_out += '{';
  m_levels.push_back({true, 0});
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  m_out += '[';
  m_levels.push_back({false, 0});
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  // Read before the pop discards the count. An empty container gets no line break, so it closes as
  // {} or [] even when indenting.
  const bool had_members = !m_levels.empty() && m_levels.back().count > 0;
  if (!m_levels.empty()) m_levels.pop_back();
  // The level is already popped, which lines the bracket up with the line that opened it.
  if (had_members && !m_indent.empty()) newline_and_indent();
  m_out += bracket;
  return *this;
}

JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(m_out, text);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t number) {
  before_value();
  // A 64-bit integer needs at most 20 characters, sign included, so the conversion cannot run out
  // of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, number);
  m_out.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::uinteger(std::uint64_t number) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, number);
  m_out.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::number(double number) {
  before_value();
  m_out += format_json_double(number);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool flag) {
  before_value();
  m_out += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  m_out += "null";
  return *this;
}

// The text goes in unescaped and unchecked, so the caller must pass exactly one complete JSON
// value.
JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  m_out.append(json);
  return *this;
}

namespace {

/// Feeds a walk into the writer's own calls.
class WriterVisitor final : public JsonVisitor {
 public:
  explicit WriterVisitor(JsonWriter& w) : m_w(w) {}

  void scalar(const boost::json::value& v) override {
    switch (v.kind()) {
      case boost::json::kind::bool_: m_w.boolean(v.get_bool()); return;
      case boost::json::kind::int64: m_w.integer(v.get_int64()); return;
      case boost::json::kind::uint64: m_w.uinteger(v.get_uint64()); return;
      case boost::json::kind::double_: m_w.number(v.get_double()); return;
      case boost::json::kind::string: m_w.string(v.get_string()); return;
      // Arrays and objects arrive through the begin and end calls, which leaves null for this
      // branch.
      default: m_w.null(); return;
    }
  }
  void begin_array() override { m_w.begin_array(); }
  // Nothing to do: before_value() keeps its own count for the commas.
  void item(std::size_t) override {}
  void end_array() override { m_w.end_array(); }
  void begin_object() override { m_w.begin_object(); }
  void member(std::string_view key, std::size_t) override { m_w.key(key); }
  void end_object() override { m_w.end_object(); }

 private:
  JsonWriter& m_w;
};

}  // namespace

// The walk starts with the writer's own begin call, so the object can also stand as a member or
// element of something already open.
JsonWriter& JsonWriter::value(const boost::json::object& o) {
  WriterVisitor visitor(*this);
  walk_sorted(o, visitor);
  return *this;
}

JsonWriter& JsonWriter::value(const boost::json::value& v) {
  WriterVisitor visitor(*this);
  walk_sorted(v, visitor);
  return *this;
}

std::string to_json(const boost::json::value& v, std::string_view indent) {
  JsonWriter w(indent);
  w.value(v);
  return w.take();
}

}  // namespace nuvrel::base
