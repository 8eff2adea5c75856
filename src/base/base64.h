#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

/// Standard base64 (RFC 4648 alphabet, "=" padding) over byte strings, for
/// attachments that travel as text inside JSON.
namespace nuvrel::base {

/// Appends the base64 form of `bytes` to `out`, growing it once.
void append_base64(std::string& out, std::string_view bytes);

std::string base64_encode(std::string_view bytes);

/// Decodes standard base64 with padding; line breaks are ignored. The error
/// names the offset of the first byte that cannot be decoded.
Result<std::string> base64_decode(std::string_view text);

/// Decodes standard base64 that arrives in pieces, straight into memory the
/// caller provides (at least three bytes for every four of text). Stricter
/// than base64_decode: only the alphabet, ended by at most two "=" that
/// leave no stray bits; it refuses line breaks and anything else without
/// saying where, and base64_decode then takes the text or names the fault.
class Base64Stream {
 public:
  explicit Base64Stream(char* out) : m_out(out) {}

  /// False once the text cannot be strict base64.
  bool feed(std::string_view text);
  /// The bytes written when the text ended on a whole group; -1 otherwise.
  std::ptrdiff_t finish() const;

 private:
  bool feed_group(const char* group);

  char* m_out;
  std::ptrdiff_t m_written = 0;
  char m_group[4] = {};
  int m_have = 0;
  bool m_padded = false;
  bool m_failed = false;
};

}  // namespace nuvrel::base
