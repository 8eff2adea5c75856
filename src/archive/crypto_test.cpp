/*
 * Checks key derivation, sealing, fingerprints and the hex and base64 helpers. Published vectors
 * pin the algorithms, round trips pin the layout of a sealed value, and tables of bad input pin
 * the exact error messages, so rewording an error in the code breaks these tests. Tests of the
 * password rules use N = 4 to keep scrypt cheap. Each test builds its own data and none depends on
 * another.
 */
#include "archive/crypto.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvrel::archive {
namespace {

// For literals known to be valid hex: the result is unwrapped without a check.
Bytes hex(std::string_view text) { return from_hex(text).value(); }

// RFC 7914, section 12 (the fourth vector needs N = 2^20, above our bound).
TEST(Scrypt, MatchesRfc7914Vectors) {
  struct Case {
    std::string password, salt;
    std::int64_t n, r, p;
    std::string expected_hex;
  };
  const Case cases[] = {
      {"", "", 16, 1, 1,
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
       "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
      {"password", "NaCl", 1024, 8, 16,
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
       "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
      {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
       "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
  };
  for (const auto& c : cases) {
    // Calls scrypt directly because the password rules would refuse these inputs: the first
    // password is empty, and "NaCl" and "SodiumChloride" are salts under 16 bytes. The length of
    // 64 matches the 128 hex digits of each vector.
    auto key = scrypt(as_bytes(c.password), as_bytes(c.salt), c.n, c.r, c.p, 64);
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(to_hex(*key), c.expected_hex) << c.password;
  }
}

TEST(Scrypt, RefusesWeakInputsAndHostileParameters) {
  const std::string salt(16, 's');
  struct Case {
    std::string password;
    std::string salt;
    std::int64_t n, r, p;
    std::string message;
  };
  // Each row breaks one rule and keeps the other arguments acceptable, so the message shows which
  // check fired. Both short passwords trim to seven bytes, one below the limit. The two large N
  // values are powers of two, so they pass the first check and reach the upper bound; 1 << 19 is
  // the first power of two above it.
  const Case cases[] = {
      {"  abcdefg  ", salt, 4, 8, 1, "password is too short, must be at least 8 characters"},
      {"\u3000\t1234567\u00a0", salt, 4, 8, 1, "password is too short, must be at least 8 characters"},
      {"longenough", std::string(16, '\0'), 4, 8, 1, "salt must be at least 16 bytes"},
      {"longenough", std::string(15, 's'), 4, 8, 1, "salt must be at least 16 bytes"},
      {"longenough", salt, 1000, 8, 1, "scrypt: N must be > 1 and a power of 2"},
      {"longenough", salt, 1, 8, 1, "scrypt: N must be > 1 and a power of 2"},
      {"longenough", salt, -4, 8, 1, "scrypt: N must be > 1 and a power of 2"},
      {"longenough", salt, 4, 0, 1, "scrypt: parameters must be > 0"},
      {"longenough", salt, 4, 8, 0, "scrypt: parameters must be > 0"},
      {"longenough", salt, std::int64_t{1} << 19, 8, 1, "scrypt: N must be at most 262144, got 524288"},
      {"longenough", salt, std::int64_t{1} << 40, 8, 1, "scrypt: N must be at most 262144, got 1099511627776"},
  };
  for (const auto& c : cases) {
    auto key = derive_master_key_from_password_scrypt(c.password, as_bytes(c.salt), c.n, c.r, c.p);
    // Stops before error() is read from a result that holds a key.
    ASSERT_FALSE(key) << c.password << " N=" << c.n;
    EXPECT_EQ(key.error().message, c.message);
  }
}

TEST(Scrypt, CountsBytesNotCharactersAndTrimsOnlyTheEnds) {
  // Sixteen non-zero bytes are the shortest salt that is accepted.
  const std::string salt(16, 's');
  // Three CJK characters are nine bytes: long enough.
  EXPECT_TRUE(derive_master_key_from_password_scrypt("密码锁", as_bytes(salt), 4, 8, 1));
  // Surrounding white space does not change the key; inner white space does.
  auto plain = derive_master_key_from_password_scrypt("pass word", as_bytes(salt), 4, 8, 1).value();
  // The padding mixes a line separator, an ideographic space, a plain space and a newline, so
  // trimming only ASCII white space would give another key.
  auto padded = derive_master_key_from_password_scrypt("\u2028 pass word\u3000\n", as_bytes(salt), 4, 8, 1).value();
  auto inner = derive_master_key_from_password_scrypt("pass  word", as_bytes(salt), 4, 8, 1).value();
  EXPECT_EQ(plain, padded);
  EXPECT_NE(plain, inner);
}

// draft-irtf-cfrg-xchacha-03, appendix A.3.1, with its associated data.
TEST(XChaCha20Poly1305, MatchesTheIrtfDraftVector) {
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.";
  const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  const Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Bytes nonce = hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  // The first four rows are the 114 bytes of ciphertext, as long as the plaintext; the last row is
  // the 16-byte tag that the seal appends.
  const std::string expected =
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
      "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
      "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
      "21f9664c97637da9768812f615c68b13b52e"
      "c0875924c1c7987947deafd8780acf49";
  const Bytes sealed = xchacha20poly1305_seal(as_bytes(plaintext), aad, nonce, key);
  EXPECT_EQ(to_hex(sealed), expected);
  auto opened = xchacha20poly1305_open(sealed, aad, nonce, key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(as_text(*opened), plaintext);
  // Only the associated data differs from the successful open above, so the refusal must come from
  // the tag covering it.
  EXPECT_FALSE(xchacha20poly1305_open(sealed, {}, nonce, key)) << "the AAD is authenticated";
}

TEST(SingleShot, LayoutIsNonceThenSealedValue) {
  const Bytes key(32, 7);
  auto sealed = encrypt_symmetric(as_bytes("hello"), key);
  ASSERT_TRUE(sealed);
  // The 40 extra bytes are the 24-byte nonce and the 16-byte tag.
  ASSERT_EQ(sealed->size(), 5 + 40u);
  // Splitting the value by hand and opening it with the bare AEAD proves where the nonce lies; a
  // round trip alone would also pass if both directions agreed on another layout.
  const ByteView nonce = ByteView(*sealed).first(24);
  EXPECT_EQ(xchacha20poly1305_open(ByteView(*sealed).subspan(24), {}, nonce, key).value(), to_bytes("hello"));
  EXPECT_EQ(decrypt_symmetric(*sealed, key).value(), to_bytes("hello"));
  // Two encryptions of one value differ: the nonce is fresh each time.
  EXPECT_NE(encrypt_symmetric(as_bytes("hello"), key).value(), *sealed);
  // A short explicit nonce is zero-padded.
  const Bytes short_nonce = {1, 2, 3};
  // The empty plaintext leaves only nonce and tag, 40 bytes, of which the first 24 are compared.
  auto fixed = encrypt_symmetric({}, key, ByteView(short_nonce)).value();
  Bytes expected_nonce(24, 0);
  expected_nonce[0] = 1, expected_nonce[1] = 2, expected_nonce[2] = 3;
  EXPECT_EQ(Bytes(fixed.begin(), fixed.begin() + 24), expected_nonce);
}

TEST(SingleShot, DecryptionErrors) {
  const Bytes key(32, 7);
  const Bytes sealed = encrypt_symmetric(as_bytes("hello"), key).value();
  Bytes tampered = sealed;
  // The last byte belongs to the tag, so flipping one bit there leaves nonce and ciphertext intact
  // and must still fail.
  tampered.back() ^= 1;
  struct Case {
    Bytes input;
    Bytes key;
    std::string message;
  };
  // The rows follow the order of the checks. Twenty bytes cannot hold a nonce. The 31-byte key is
  // refused before any decryption. Thirty bytes leave 6 after the nonce, fewer than a tag, and
  // report the same message as a changed tag or a wrong key of the right length.
  const Case cases[] = {
      {Bytes(20, 1), key, "ciphernonce too short"},
      {Bytes(), key, "ciphernonce too short"},
      {sealed, Bytes(31, 7), "chacha20poly1305: bad key length"},
      {Bytes(30, 1), key, "chacha20poly1305: message authentication failed"},
      {tampered, key, "chacha20poly1305: message authentication failed"},
      {sealed, Bytes(32, 8), "chacha20poly1305: message authentication failed"},
  };
  for (const auto& c : cases) {
    auto plain = decrypt_symmetric(c.input, c.key);
    ASSERT_FALSE(plain) << c.message;
    EXPECT_EQ(plain.error().message, c.message);
  }
}

// The check aborts the process instead of returning an error, so each statement runs in a child
// process whose standard error is matched against the text.
TEST(SingleShotDeathTest, InvalidNonceOrKeyAborts) {
  const Bytes key(32, 7);
  const Bytes zero_nonce(24, 0);
  EXPECT_DEATH((void)encrypt_symmetric({}, key, ByteView(zero_nonce)), "invalid nonces should never happen");
  EXPECT_DEATH((void)encrypt_symmetric({}, Bytes(32, 0)), "invalid keys should never happen");
  // These 16 bytes are not zero, so only the length test can refuse them.
  EXPECT_DEATH((void)encrypt_symmetric({}, Bytes(16, 1)), "invalid keys should never happen");
}

TEST(Fingerprint, IsSha256OfTheKeyInLowerCaseHex) {
  // SHA-256 of 32 zero bytes (FIPS 180-4 computes it; any sha256sum agrees).
  EXPECT_EQ(key_fingerprint(Bytes(32, 0)),
            "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925");
  // Pins the leading space, the dash and the newline around the digest, as well as the digest
  // itself.
  EXPECT_EQ(test::capture_stream([](std::FILE* out) { print_fingerprint(Bytes(32, 0), out); }),
            " - workspace key fingerprint: 66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925\n");
}

TEST(Encoding, Base64AndHex) {
  EXPECT_EQ(base64_encode(as_bytes("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(as_bytes("fo")), "Zm8=");
  EXPECT_EQ(base64_decode("Zm8=").value(), to_bytes("fo"));
  // The line break falls between two groups of four characters and is skipped.
  EXPECT_EQ(base64_decode("Zm9v\r\nYmFy").value(), to_bytes("foobar"));
  EXPECT_EQ(base64_decode("").value(), Bytes{});
  // Offsets count from zero: "Zm9v" takes 0 to 3, so the "!" is at 4.
  EXPECT_EQ(base64_decode("Zm9v!mFy").error().message, "illegal base64 data at input byte 4");
  // Padding is required, and nothing may follow it, as the next line checks.
  EXPECT_FALSE(base64_decode("Zm8"));
  EXPECT_FALSE(base64_decode("Zm8=Zm8="));
  EXPECT_FALSE(base64_decode("Zm-_"));  // the URL alphabet is not ours
  EXPECT_EQ(to_hex(Bytes{0x00, 0xab, 0xff}), "00abff");
  EXPECT_EQ(from_hex("00ABff").value(), (Bytes{0x00, 0xab, 0xff}));
  // An odd number of digits leaves half a byte.
  EXPECT_FALSE(from_hex("abc"));
  EXPECT_FALSE(from_hex("zz"));
}

}  // namespace
}  // namespace nuvrel::archive
