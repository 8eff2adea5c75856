/*
 * Turns passwords into keys with scrypt and seals and opens values with XChaCha20-Poly1305, both
 * through libsodium. A password is trimmed and checked before scrypt stretches it to 32 bytes.
 * Encryption puts the nonce in front of the sealed bytes, and decryption splits it off again
 * before opening the rest. No state is kept between calls, and each function that calls libsodium
 * runs ensure_sodium first, so callers need no set-up order.
 */
#include "archive/crypto.h"

#include "archive/sodium.h"
#include "base/error_text.h"
#include "base/text.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nuvrel::archive {

namespace {

// The test for n <= 1 comes first, so the bit test sees only positive values. A power of two has
// one bit set: 16384 & 16383 is 0, while 1000 & 999 is 992 and is refused.
base::Status check_scrypt_parameters(std::int64_t n, std::int64_t r, std::int64_t p) {
  if (n <= 1 || (n & (n - 1)) != 0) return base::fail("scrypt: N must be > 1 and a power of 2");
  if (r < 1 || p < 1) return base::fail("scrypt: parameters must be > 0");
  if (n > k_max_kdf_cost_factor) {
    return base::fail(fmt::format("scrypt: N must be at most {}, got {}", k_max_kdf_cost_factor, n));
  }
  if (r * p >= (std::int64_t{1} << 30)) return base::fail("scrypt: parameters are too large");
  return {};
}

}  // namespace

base::Result<Bytes> generate_random_bytes(std::size_t n) {
  ensure_sodium();
  Bytes out(n);
  randombytes_buf(out.data(), out.size());
  return out;
}

base::Result<Bytes> create_salt(std::size_t length) { return generate_random_bytes(length); }

base::Result<Bytes> derive_master_key_from_password_scrypt(std::string_view password, ByteView salt,
                                                           std::int64_t n, std::int64_t r,
                                                           std::int64_t p) {
  ensure_sodium();
  const std::string_view trimmed = base::text::trim(password);
  if (trimmed.size() < k_min_password_bytes) {
    return base::fail(
        fmt::format("password is too short, must be at least {} characters", k_min_password_bytes));
  }
  // One message serves both refusals, so a 16-byte salt of zeros is also reported as too short.
  if (salt.size() < k_salt_size || all_zero(salt)) return base::fail("salt must be at least 16 bytes");
  return scrypt(as_bytes(trimmed), salt, n, r, p, k_key_size);
}

// Password and salt go in unchecked, even when empty; the length and salt rules belong to
// derive_master_key_from_password_scrypt.
base::Result<Bytes> scrypt(ByteView password, ByteView salt, std::int64_t n, std::int64_t r,
                           std::int64_t p, std::size_t length) {
  ensure_sodium();
  if (auto ok = check_scrypt_parameters(n, r, p); !ok) return std::unexpected(ok.error());
  Bytes key(length);
  if (crypto_pwhash_scryptsalsa208sha256_ll(password.data(), password.size(), salt.data(), salt.size(),
                                            static_cast<std::uint64_t>(n), static_cast<std::uint32_t>(r),
                                            static_cast<std::uint32_t>(p), key.data(), key.size()) != 0) {
    return base::fail(fmt::format("scrypt: {}", base::errno_reason(errno)));
  }
  return key;
}

// The library reads 32 key bytes and 24 nonce bytes through bare pointers, so callers must pass
// views of that size.
Bytes xchacha20poly1305_seal(ByteView plaintext, ByteView aad, ByteView nonce, ByteView key) {
  ensure_sodium();
  Bytes out(plaintext.size() + k_tag_size);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                             aad.data(), aad.size(), nullptr, nonce.data(),
                                             key.data());
  out.resize(written);
  return out;
}

base::Result<Bytes> xchacha20poly1305_open(ByteView ciphertext, ByteView aad, ByteView nonce,
                                           ByteView key) {
  ensure_sodium();
  if (key.size() != k_key_size) return base::fail("chacha20poly1305: bad key length");
  // Without this check the subtraction below would wrap around for inputs shorter than the tag.
  // The message is the one for a failed tag.
  if (ciphertext.size() < k_tag_size) return base::fail("chacha20poly1305: message authentication failed");
  Bytes out(ciphertext.size() - k_tag_size);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext.data(),
                                                 ciphertext.size(), aad.data(), aad.size(),
                                                 nonce.data(), key.data()) != 0) {
    return base::fail("chacha20poly1305: message authentication failed");
  }
  out.resize(written);
  return out;
}

base::Result<Bytes> encrypt_symmetric(ByteView plaintext, ByteView key, std::optional<ByteView> nonce) {
  Bytes nonce_buf(k_nonce_size, 0);
  if (nonce) {
    // Copies at most 24 bytes: {1, 2, 3} becomes 1, 2, 3 and 21 zeros, and a longer nonce is cut.
    std::copy_n(nonce->begin(), std::min(nonce->size(), k_nonce_size), nonce_buf.begin());
  } else {
    auto random = generate_random_bytes(k_nonce_size);
    if (!random) return std::unexpected(random.error());
    nonce_buf = std::move(*random);
  }
  // Checked after both branches, so an explicit nonce that is empty or holds only zeros also ends
  // here.
  if (all_zero(nonce_buf)) die("invalid nonces should never happen");
  // Must precede the seal, which does not check the key's length itself.
  if (key.size() != k_key_size || all_zero(key)) die("invalid keys should never happen");

  // "hello" gives 24 + 5 + 16 = 45 bytes.
  Bytes out = nonce_buf;
  const Bytes sealed = xchacha20poly1305_seal(plaintext, {}, nonce_buf, key);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

base::Result<Bytes> decrypt_symmetric(ByteView ciphertext, ByteView key) {
  // Guards the split below. An input of 24 to 39 bytes passes here and fails in the open, whose
  // part is then shorter than a tag.
  if (ciphertext.size() < k_nonce_size) return base::fail("ciphernonce too short");
  return xchacha20poly1305_open(ciphertext.subspan(k_nonce_size), {},
                                ciphertext.first(k_nonce_size), key);
}

std::string key_fingerprint(ByteView workspace_key) {
  ensure_sodium();
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, workspace_key.data(), workspace_key.size());
  return to_hex(digest);
}

void print_fingerprint(ByteView workspace_key, std::FILE* out) {
  fmt::print(out, " - workspace key fingerprint: {}\n", key_fingerprint(workspace_key));
}

}  // namespace nuvrel::archive
