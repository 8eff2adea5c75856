#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Byte strings and their text forms (hex, base64) for the export formats.
namespace nuvrel::archive {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string_view as_text(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

inline Bytes to_bytes(std::string_view s) {
  const ByteView b = as_bytes(s);
  return {b.begin(), b.end()};
}

/// Lower-case hexadecimal, high nibble first, no separators.
std::string to_hex(ByteView bytes);

/// Decodes hexadecimal of either case; fails on odd length or other characters.
base::Result<Bytes> from_hex(std::string_view text);

/// Base64 with the RFC 4648 standard alphabet and "=" padding.
std::string base64_encode(ByteView bytes);

/// Decodes standard base64 with padding; line breaks are ignored. The error
/// names the offset of the first byte that cannot be decoded.
base::Result<Bytes> base64_decode(std::string_view text);

/// Whether every byte is zero (true for an empty view).
bool all_zero(ByteView bytes);

}  // namespace nuvrel::archive
