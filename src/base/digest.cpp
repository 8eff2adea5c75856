#include "base/digest.h"

#include <sodium.h>

namespace nuvrel::base {

std::string digest_hex(std::string_view bytes) {
  // BLAKE2b needs no initialisation of the library; its output is the same
  // whichever implementation sodium_init would have picked.
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out(2 * sizeof digest, '\0');
  for (std::size_t i = 0; i < sizeof digest; ++i) {
    out[2 * i] = k_hex[digest[i] >> 4];
    out[2 * i + 1] = k_hex[digest[i] & 0xf];
  }
  return out;
}

}  // namespace nuvrel::base
