#include "protocol/raw_json.h"

#include "base/json_read.h"

#include <cstring>
#include <string>

namespace nuvrel::protocol::raw_json {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

/// Index just past the string literal that starts at s[i] (a '"'). Only a
/// quote can end a string, and it does unless an odd run of backslashes
/// precedes it: long strings (an attachment's base64) are crossed at
/// memchr's speed.
std::size_t skip_string(std::string_view s, std::size_t i) {
  const std::size_t start = i + 1;
  for (std::size_t from = start; from < s.size();) {
    const void* hit = std::memchr(s.data() + from, '"', s.size() - from);
    if (hit == nullptr) break;
    const auto quote = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    std::size_t backslashes = 0;
    while (quote - backslashes > start && s[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
  return s.size();
}

/// Index just past the value that starts at s[i].
std::size_t skip_value(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = skip_string(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_space(s[i])) ++i;
  return i;
}

/// The decoded key of the string literal s[begin, end): escapes are rare in
/// keys, so the parser decodes only those that have them.
std::string decode_key(std::string_view literal) {
  if (literal.find('\\') == std::string_view::npos) {
    return std::string(literal.substr(1, literal.size() - 2));
  }
  const auto v = base::json_read::parse(literal);
  if (!v || !v->is_string()) return {};
  return std::string(v->get_string());
}

}  // namespace

std::optional<std::string_view> member(std::string_view text, std::string_view key) {
  std::size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  i = skip_space(text, i + 1);
  while (i < text.size() && text[i] == '"') {
    const std::size_t key_end = skip_string(text, i);
    const bool match = decode_key(text.substr(i, key_end - i)) == key;
    i = skip_space(text, key_end);
    if (i >= text.size() || text[i] != ':') break;
    const std::size_t value_begin = skip_space(text, i + 1);
    const std::size_t value_end = skip_value(text, value_begin);
    if (match) found = text.substr(value_begin, value_end - value_begin);
    i = skip_space(text, value_end);
    if (i >= text.size() || text[i] != ',') break;
    i = skip_space(text, i + 1);
  }
  return found;
}

}  // namespace nuvrel::protocol::raw_json
