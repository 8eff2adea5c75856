#pragma once

#include "archive/bytes.h"
#include "base/result.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

/// Key derivation and the single-shot value format of export archives:
/// a 24-byte nonce followed by the XChaCha20-Poly1305 sealing of the value.
namespace nuvrel::archive {

inline constexpr std::size_t k_key_size = 32;
inline constexpr std::size_t k_nonce_size = 24;
inline constexpr std::size_t k_tag_size = 16;
inline constexpr std::size_t k_salt_size = 16;
inline constexpr std::size_t k_min_password_bytes = 8;

/// scrypt parameters of the archives this program writes.
inline constexpr std::int64_t k_kdf_cost_factor = 32768;
inline constexpr std::int64_t k_kdf_block_size = 8;
inline constexpr std::int64_t k_kdf_parallelism = 1;

/// The largest scrypt N accepted, also from an archive's key record: 2^18,
/// 256 MiB of working memory at r = 8. Eight times what we write, so a
/// stronger setting of the web app still opens, while a hostile archive
/// cannot make us allocate gigabytes.
inline constexpr std::int64_t k_max_kdf_cost_factor = 262144;

/// `n` bytes from the operating system's cryptographic random source.
base::Result<Bytes> generate_random_bytes(std::size_t n);

/// A random salt of `length` bytes.
base::Result<Bytes> create_salt(std::size_t length);

/// scrypt (RFC 7914) itself. Refuses an N that is not a power of two above 1
/// or exceeds k_max_kdf_cost_factor, and r or p below 1.
base::Result<Bytes> scrypt(ByteView password, ByteView salt, std::int64_t n, std::int64_t r,
                           std::int64_t p, std::size_t length);

/// scrypt of the password trimmed of Unicode white space (nothing else is
/// normalised). Refuses passwords under 8 UTF-8 bytes after trimming, salts
/// under 16 bytes or all zero, and N above k_max_kdf_cost_factor.
base::Result<Bytes> derive_master_key_from_password_scrypt(std::string_view password, ByteView salt,
                                                           std::int64_t n, std::int64_t r, std::int64_t p);

/// The single-shot format under a random nonce, or under the first 24 bytes of
/// `nonce` (zero-padded) when one is given; only the self-test gives one.
/// Aborts on an all-zero nonce or a key that is not 32 non-zero bytes: every
/// caller passes fresh random or derived material.
base::Result<Bytes> encrypt_symmetric(ByteView plaintext, ByteView key,
                                      std::optional<ByteView> nonce = std::nullopt);

/// Opens the single-shot format.
base::Result<Bytes> decrypt_symmetric(ByteView ciphertext, ByteView key);

/// The AEAD itself (32-byte key, 24-byte nonce), exposed with associated data
/// so that the published test vectors can be checked through it.
Bytes xchacha20poly1305_seal(ByteView plaintext, ByteView aad, ByteView nonce, ByteView key);
base::Result<Bytes> xchacha20poly1305_open(ByteView ciphertext, ByteView aad, ByteView nonce,
                                           ByteView key);

/// SHA-256 of the key as 64 lower-case hexadecimal digits.
std::string key_fingerprint(ByteView workspace_key);

/// Prints " - workspace key fingerprint: <hex>".
void print_fingerprint(ByteView workspace_key, std::FILE* out = stdout);

}  // namespace nuvrel::archive
