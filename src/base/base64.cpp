#include "base/base64.h"

#include <fmt/format.h>
#include <sodium.h>

namespace nuvrel::base {

namespace {

constexpr int k_variant = sodium_base64_VARIANT_ORIGINAL;

void ensure_sodium() {
  // Thread-safe and idempotent; picks the fastest implementations.
  static const int ready = sodium_init();
  (void)ready;
}

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  ensure_sodium();
  const std::size_t at = out.size();
  // The length sodium reports counts the terminating NUL it writes.
  const std::size_t with_nul = sodium_base64_encoded_len(bytes.size(), k_variant);
  out.resize(at + with_nul);
  sodium_bin2base64(out.data() + at, with_nul, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    k_variant);
  out.pop_back();
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                                   "\r\n", &written, &end, k_variant);
  // sodium stops at the first byte it cannot use; anything left over is an error too.
  if (rc != 0 || end != text.data() + text.size()) {
    const auto offset = static_cast<std::size_t>((end ? end : text.data()) - text.data());
    return fail(fmt::format("illegal base64 data at input byte {}", offset));
  }
  out.resize(written);
  return out;
}

}  // namespace nuvrel::base
