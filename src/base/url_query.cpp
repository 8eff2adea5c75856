/*
 * Escapes a value for a URL query string and finds the decoded value of one key in such a string.
 * query_escape writes a space as '+' and other reserved bytes as '%' and two hex digits; unescape
 * undoes both, and query_value applies it to names and values.
 */
#include "base/url_query.h"

#include <optional>

namespace nuvrel::base {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The decoded component, or nothing when an escape is malformed.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] != '%') {
      out += text[i];
    } else {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For "%2F" this is 2 * 16 + 15 = 47, the character '/'.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

}  // namespace

std::string query_escape(std::string_view value) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The unsigned copy keeps the index within 0 to 15: byte 0xC3 gives 12 and 3, hence "%C3".
      out += k_hex[c >> 4];
      out += k_hex[c & 0x0f];
    }
  }
  return out;
}

std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Moves on before the pair is examined, so each continue below still makes progress.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const std::size_t eq = pair.find('=');
    const auto name = unescape(pair.substr(0, eq));
    if (!name || *name != key) continue;
    const auto value = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    // A malformed value is passed over and the search goes on: for key a, "a=%zz&a=1" gives "1".
    if (value) return *value;
  }
  return {};
}

}  // namespace nuvrel::base
