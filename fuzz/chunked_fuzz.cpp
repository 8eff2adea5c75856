// The export's chunked decryptor on untrusted files. Random bytes never carry
// a valid tag, so the seeds are real ciphertexts under the key below and the
// fuzzer mutates their record lengths, headers and tags. Whatever opens must
// be what was sealed: re-encrypting it must decrypt to the same bytes.
#include "archive/chunked.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace nuvrel::archive;

/// The seed corpus was made with this key: 32 bytes 0x00, 0x01, ... 0x1f.
constexpr std::array<std::uint8_t, 32> k_key = [] {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto plain = decrypt_symmetric_chunked(ByteView(data, size), k_key);
  if (!plain) return 0;
  auto sealed = encrypt_symmetric_chunked(*plain, k_key);
  if (!sealed) std::abort();
  auto again = decrypt_symmetric_chunked(*sealed, k_key);
  if (!again || *again != *plain) std::abort();
  return 0;
}
