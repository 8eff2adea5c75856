/*
 * Converts byte strings to and from hex and base64 text through libsodium, and tests for all-zero
 * input. The encoders size their buffer for the NUL that sodium writes and then drop it. The
 * decoders return malformed text as a failed result, with an offset unless hex input has an odd
 * length.
 */
#include "archive/bytes.h"

#include "archive/sodium.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>

namespace nuvrel::archive {

std::string to_hex(ByteView bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

base::Result<Bytes> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return base::fail("odd length hex string");
  Bytes out(text.size() / 2);
  std::size_t written = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium returns success even when it stops at a non-hex character, so the
  // count is compared too: "zz" writes 0 bytes where 1 is expected.
  if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end) != 0 ||
      written != out.size()) {
    const auto offset = static_cast<std::size_t>((end ? end : text.data()) - text.data());
    return base::fail(fmt::format("invalid hex byte at offset {}", offset));
  }
  return out;
}

std::string base64_encode(ByteView bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.pop_back();  // the terminating NUL sodium writes
  return out;
}

base::Result<Bytes> base64_decode(std::string_view text) {
  ensure_sodium();
  // An upper bound, cut to size below: "Zm8=" gets 4 / 4 * 3 + 3 = 6 bytes and uses 2.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n",
                                   &written, &end, sodium_base64_VARIANT_ORIGINAL);
  // sodium stops at the first byte it cannot use; anything left over is an error too.
  if (rc != 0 || end != text.data() + text.size()) {
    const auto offset = static_cast<std::size_t>((end ? end : text.data()) - text.data());
    return base::fail(fmt::format("illegal base64 data at input byte {}", offset));
  }
  out.resize(written);
  return out;
}

bool all_zero(ByteView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace nuvrel::archive
