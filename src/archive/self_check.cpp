/*
 * Checks the cryptographic functions against stored vectors and then against themselves.
 * test_mini_crypto goes from key derivation through single-shot encryption to the chunked format,
 * and each stage reports through should, which stays silent on success. Results that later checks
 * depend on are unwrapped by must. Both end the process through die, so a check can rely on those
 * before it having passed. The nonces and keys come from the vectors, which makes the compared
 * outputs repeatable.
 */
#include "archive/self_check.h"

#include "archive/bytes.h"
#include "archive/chunked.h"
#include "archive/crypto.h"
#include "archive/self_check_vectors.h"
#include "archive/sodium.h"
#include "base/text.h"

#include <fmt/format.h>

#include <string>

namespace nuvrel::archive {

namespace {

namespace v = vectors;

/// The value of a call the self-test cannot go on without.
template <class T>
T must(base::Result<T> result, std::string_view context = {}) {
  // A failed result ends the process here, so callers get a plain value. The context goes in front
  // of the error, as in "failed to encrypt one chunk: " followed by the message.
  if (!result) {
    const std::string message = context.empty() ? result.error().message
                                                : fmt::format("{}: {}", context, result.error().message);
    die(message.c_str());
  }
  return std::move(*result);
}

Bytes pattern(std::size_t size, unsigned factor) {
  Bytes out(size);
  // The cast keeps the value modulo 256: with factor 7, index 37 gives 259, which is stored as 3.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * factor);
  return out;
}

bool starts_with_magic(const Bytes& b) {
  // The size test has to come first, because first() requires that many bytes to be present.
  return b.size() >= k_chunked_magic.size() && as_text(ByteView(b).first(k_chunked_magic.size())) == k_chunked_magic;
}

void test_key_derivation(std::FILE* out) {
  should("testKey correct hex bytes", to_hex(v::k_test_key) == v::k_test_key_hex, out);
  should("testNonce correct hex bytes", to_hex(v::k_test_nonce) == v::k_test_nonce_hex, out);
  should("normalize password", base::text::trim(v::k_test_password) == v::k_test_password_trimmed, out);
  const Bytes master = must(derive_master_key_from_password_scrypt(v::k_test_password, v::k_test_nonce, 4, 8, 1));
  should("correct scrypt derived masterKey", to_hex(master) == v::k_master_key_hex, out);
  // The bytes of the source text are checked before it is hashed, so a mangled literal is reported
  // as such and not as a wrong key.
  should("complex message source correct", to_hex(as_bytes(v::k_complex_message)) == v::k_complex_message_hex, out);
  const Bytes complex = must(derive_master_key_from_password_scrypt(v::k_complex_message, v::k_test_nonce, 4, 8, 1));
  should("correctly normalize and hash complex unicode", to_hex(complex) == v::k_complex_key_hex, out);
}

void test_single_shot(std::FILE* out) {
  // Opening a stored ciphertext tests decryption on its own. A round trip alone would also pass if
  // both directions shared the same mistake.
  const Bytes fixed = must(base64_decode(v::k_static_ciphertext_b64));
  const auto opened = decrypt_symmetric(fixed, v::k_static_key);
  should("static ciphertext vector symmetric decryption correct",
         opened && as_text(*opened) == v::k_static_plaintext, out);

  const ByteView nonce(v::k_test_nonce);
  // With the nonce passed in, the ciphertext is repeatable and can be compared with the stored
  // one.
  const Bytes sealed = must(encrypt_symmetric(as_bytes(v::k_symmetric_message), v::k_test_key, nonce));
  should("correct symmetric xchacha20poly1305 ciphertext", base64_encode(sealed) == v::k_symmetric_ciphertext_b64, out);
  const auto back = decrypt_symmetric(sealed, v::k_test_key);
  should("correct symmetric decryption result", back && as_text(*back) == v::k_symmetric_message, out);
  // The same bytes opened under the right key just above, so a failure here is due to the key.
  should("successfully fail with wrong key", !decrypt_symmetric(sealed, v::k_other_key), out);
}

/// Encrypts `plain` chunked and checks that it decrypts back (labels `what`).
Bytes test_round_trip(const Bytes& plain, std::string_view what, std::string_view labels, std::FILE* out) {
  // No nonce is passed here, so the output is judged by its magic and by decrypting it, not by
  // stored bytes.
  const Bytes sealed = must(encrypt_symmetric_chunked(plain, v::k_test_key), fmt::format("failed to encrypt {}", what));
  should(fmt::format("{} encrypted starts with magic", labels), starts_with_magic(sealed), out);
  const Bytes back = must(decrypt_symmetric_chunked(sealed, v::k_test_key), fmt::format("failed to decrypt {}", what));
  should(fmt::format("{} data length matches", labels), back.size() == plain.size(), out);
  should(fmt::format("{} data decrypts correctly", labels), back == plain, out);
  return sealed;
}

void test_chunked(std::FILE* out) {
  fmt::print(out, " - testing chunked encryption...\n");
  fmt::print(out, "   - testing empty data encryption...\n");
  const Bytes empty = must(encrypt_symmetric_chunked({}, v::k_test_key), "failed to encrypt empty data");
  // The self-check test compares this line word for word and expects the length 53, so a change in
  // the size of the format shows up there.
  fmt::print(out, "   - empty data encrypted, length: {}\n", empty.size());
  should("empty data encrypts successfully", !empty.empty(), out);
  should("empty encrypted data starts with magic", starts_with_magic(empty), out);
  const Bytes empty_back = must(decrypt_symmetric_chunked(empty, v::k_test_key), "failed to decrypt empty data");
  should("empty data decrypts correctly", empty_back.empty(), out);

  const Bytes small = to_bytes(v::k_small_message);
  const Bytes small_sealed = must(encrypt_symmetric_chunked(small, v::k_test_key), "failed to encrypt small data");
  should("small encrypted data starts with magic", starts_with_magic(small_sealed), out);
  should("small encrypted data is larger than plaintext", small_sealed.size() > small.size(), out);
  const Bytes small_back = must(decrypt_symmetric_chunked(small_sealed, v::k_test_key), "failed to decrypt small data");
  should("small data decrypts correctly", small_back == small, out);

  // Both sizes are whole multiples of the chunk size, so the data ends exactly on a chunk boundary
  // with no partly filled chunk after it.
  test_round_trip(pattern(k_chunk_size, 1), "one chunk", "one chunk", out);
  test_round_trip(pattern(4 * k_chunk_size, 7), "multiple chunks", "multi chunk", out);

  // Data sealed by the single-shot function must open through the chunked one too, so that
  // function has to handle both formats without being told which it gets.
  const Bytes old_format = must(encrypt_symmetric(small, v::k_test_key, ByteView(v::k_test_nonce)));
  const Bytes old_back = must(decrypt_symmetric_chunked(old_format, v::k_test_key), "failed to decrypt old format");
  should("old format decrypts with chunked function", old_back == small, out);
  // This differs from the case above in the nonce alone, so if only this check fails, the cause is
  // the nonce and not the message or the key.
  const Bytes edge = must(encrypt_symmetric(small, v::k_test_key, ByteView(v::k_edge_nonce)));
  const Bytes edge_back = must(decrypt_symmetric_chunked(edge, v::k_test_key), "failed to decrypt edge case");
  should("edge case (nonce starting with 0x4e) decrypts correctly", edge_back == small, out);
  should("chunked decryption fails with wrong key", !decrypt_symmetric_chunked(small_sealed, v::k_other_key), out);
}

}  // namespace

void should(std::string_view label, bool condition, std::FILE* out) {
  if (condition) return;
  fmt::print(out, "{}: *** FAILED ***\n", label);
  // die flushes stdout but not other streams, and abort need not flush any, so the label could be
  // lost when out is another file.
  std::fflush(out);
  die("Test failed");
}

void test_mini_crypto(std::FILE* out) {
  test_key_derivation(out);
  test_single_shot(out);
  test_chunked(out);
}

}  // namespace nuvrel::archive
