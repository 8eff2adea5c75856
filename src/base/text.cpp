#include "base/text.h"

#include <utf8proc.h>

namespace nuvrel::base::text {

namespace {

constexpr char32_t k_invalid = 0xFFFFFFFF;

/// One decoded step: the code point (k_invalid for a byte that starts no
/// valid sequence) and the number of bytes it covers.
struct Decoded {
  char32_t code;
  std::size_t length;
};

Decoded decode(std::string_view s, std::size_t i) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return {k_invalid, 1};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

void append_utf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

/// Bytes covered by an escape sequence starting at s[i] (which is ESC):
/// CSI (ESC [ ... final), OSC (ESC ] ... BEL or ESC \), or ESC and one byte.
std::size_t escape_length(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= s.size()) return 1;
  if (s[j] == '[') {
    for (++j; j < s.size(); ++j) {
      const auto c = static_cast<unsigned char>(s[j]);
      if (c >= 0x40 && c <= 0x7E) return j + 1 - i;
      if (c < 0x20 || c > 0x3F) return j - i;  // malformed: stop before it
    }
    return s.size() - i;
  }
  if (s[j] == ']') {
    for (++j; j < s.size(); ++j) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') return j + 2 - i;
    }
    return s.size() - i;
  }
  return 2;
}

bool is_regional_indicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

/// Accumulates the width of one grapheme cluster: the width of its first
/// visible code point, widened to 2 by an emoji presentation selector or a
/// regional-indicator pair.
class ClusterWidth {
 public:
  void add(char32_t cp) {
    if (cp == 0xFE0F && m_width == 1) m_width = 2;
    if (is_regional_indicator(cp) && ++m_regional == 2) m_width = 2;
    if (m_width == 0) m_width = static_cast<std::size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)));
  }
  std::size_t take() {
    const std::size_t w = m_width > 2 ? 2 : m_width;
    m_width = 0;
    m_regional = 0;
    return w;
  }

 private:
  std::size_t m_width = 0;
  int m_regional = 0;
};

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

/// Start of the code point that ends just before `end`, or end - 1 when the
/// bytes there form no valid sequence.
std::size_t last_code_point_start(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const Decoded d = decode(s, start);
  return d.code != k_invalid && start + d.length == end ? start : end - 1;
}

/// True when every byte is printable ASCII: each is then a grapheme cluster
/// of its own, one column wide, and the string needs no decoding.
bool is_printable_ascii(std::string_view s) {
  for (const char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::size_t display_width(std::string_view s) {
  // Table cells are mostly plain names and identifiers: measured without
  // utf8proc, they cost a tenth as much.
  if (is_printable_ascii(s)) return s.size();
  std::size_t total = 0;
  ClusterWidth cluster;
  utf8proc_int32_t state = 0;
  char32_t previous = k_invalid;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      i += escape_length(s, i);
      continue;
    }
    const Decoded d = decode(s, i);
    i += d.length;
    if (d.code == k_invalid) {
      // A stray byte shows as one replacement character and ends any cluster.
      total += cluster.take() + 1;
      previous = k_invalid;
      state = 0;
      continue;
    }
    if (previous != k_invalid &&
        utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                         static_cast<utf8proc_int32_t>(d.code), &state)) {
      total += cluster.take();
    }
    cluster.add(d.code);
    previous = d.code;
  }
  return total + cluster.take();
}

char32_t simple_fold(char32_t cp) {
  // U+0130 has only a full (two code point) folding; simple folding keeps it.
  if (cp == 0x130) return cp;
  utf8proc_int32_t buf[4];
  int boundclass = 0;
  const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), buf, 4, UTF8PROC_CASEFOLD, &boundclass);
  if (n == 1) return static_cast<char32_t>(buf[0]);
  // A full folding of several code points: the simple folding of these
  // characters (where one exists) is their lower-case mapping.
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

std::string simple_fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    if (d.code == k_invalid) out += s[i];
    else append_utf8(out, simple_fold(d.code));
    i += d.length;
  }
  return out;
}

std::string replace_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    const bool control = d.code == k_invalid || d.code < 0x20 || (d.code >= 0x7F && d.code <= 0x9F);
    if (control) out += "\uFFFD";
    else out.append(s.substr(i, d.length));
    i += d.length;
  }
  return out;
}

bool equal_fold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Decoded da = decode(a, i);
    const Decoded db = decode(b, j);
    if (da.code == k_invalid || db.code == k_invalid) {
      if (da.code != db.code || a[i] != b[j]) return false;
    } else if (da.code != db.code && simple_fold(da.code) != simple_fold(db.code)) {
      return false;
    }
    i += da.length;
    j += db.length;
  }
  return i == a.size() && j == b.size();
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Decoded d = decode(s, begin);
    if (d.code == k_invalid || !is_white_space(d.code)) break;
    begin += d.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t start = last_code_point_start(s, end);
    const Decoded d = decode(s, start);
    if (d.code == k_invalid || !is_white_space(d.code)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    if (d.code == k_invalid) out += s[i];
    else append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code))));
    i += d.length;
  }
  return out;
}

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The character that the cut would split starts at most three bytes back.
  std::size_t start = max_bytes;
  while (start > 0 && max_bytes - start < 3 && (byte(start) & 0xC0) == 0x80) --start;
  const unsigned char lead = byte(start);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  const bool split = start < max_bytes && lead >= 0xC0 && start + length > max_bytes;
  return s.substr(0, split ? start : max_bytes);
}

}  // namespace nuvrel::base::text
