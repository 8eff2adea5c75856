#include "base/lone_surrogates.h"

#include <cstring>

namespace nuvrel::base {

namespace {

/// The value of the four hex digits at text[i], or -1.
long hex4(std::string_view text, std::size_t i) {
  if (i + 4 > text.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    v = v * 16 + digit;
  }
  return v;
}

bool is_high(long u) { return u >= 0xd800 && u <= 0xdbff; }
bool is_low(long u) { return u >= 0xdc00 && u <= 0xdfff; }

/// The value of the \u escape at text[i], or -1 when none starts there.
long escape_at(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  return hex4(text, i + 2);
}

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::optional<std::string> mended;
  // Backslashes occur only inside strings, and each begins an escape: going
  // from one escape to the next never mistakes an escaped backslash ("\\")
  // followed by "ud83d" for an escape.
  std::size_t i = 0;
  while (i < text.size()) {
    const void* hit = std::memchr(text.data() + i, '\\', text.size() - i);
    if (hit == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const long u = escape_at(text, i);
    if (u < 0) {
      i += 2;
      continue;
    }
    if (is_high(u) && is_low(escape_at(text, i + 6))) {
      i += 12;
      continue;
    }
    if (is_high(u) || is_low(u)) {
      if (!mended) mended.emplace(text);
      mended->replace(i + 2, 4, "fffd");
    }
    i += 6;
  }
  return mended;
}

}  // namespace nuvrel::base
