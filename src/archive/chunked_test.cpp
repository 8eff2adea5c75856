/*
 * Checks the chunked transforms against the byte layout itself. Ciphertexts from the encryptor are
 * split into records, compared with expected lengths and decrypted back. Others are assembled
 * straight from libsodium, which gives record sizes, tags and defects that the encryptor does not
 * produce, and each defective input is matched to its exact error message. The last tests cover
 * single-shot input and sinks that fail midway.
 */
#include "archive/chunked.h"

#include "archive/crypto.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

namespace nuvrel::archive {
namespace {

const Bytes k_key(32, 0x42);

Bytes pattern(std::size_t size) {
  Bytes out(size);
  // Truncated to a byte this runs 7, 38, 69 and so on, repeating only after 256 positions.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return out;
}

/// The records of a chunked ciphertext: (offset of the length field, L).
std::vector<std::pair<std::size_t, std::uint32_t>> records(const Bytes& c) {
  std::vector<std::pair<std::size_t, std::uint32_t>> out;
  // Records begin after 8 bytes of magic and 24 of stream header. The walk trusts the lengths, so
  // it suits only well-formed ciphertexts.
  for (std::size_t at = 32; at + 4 <= c.size();) {
    const std::uint32_t l = (std::uint32_t{c[at]} << 24) | (std::uint32_t{c[at + 1]} << 16) |
                            (std::uint32_t{c[at + 2]} << 8) | c[at + 3];
    out.emplace_back(at, l);
    at += 4 + l;
  }
  return out;
}

TEST(Chunked, RecordLayoutFollowsThePlaintextLength) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> lengths;
  };
  const std::uint32_t full = k_chunk_size + 17;
  // The sizes sit on both sides of a chunk boundary. An exact multiple ends in a full record with
  // no empty one after it, while one byte more adds a record of 1 + 17 = 18.
  const Case cases[] = {
      {0, {17}},
      {1, {18}},
      {k_chunk_size - 1, {full - 1}},
      {k_chunk_size, {full}},
      {k_chunk_size + 1, {full, 18}},
      {4 * k_chunk_size, {full, full, full, full}},
  };
  for (const auto& c : cases) {
    const Bytes plain = pattern(c.size);
    const Bytes sealed = encrypt_symmetric_chunked(plain, k_key).value();
    EXPECT_EQ(as_text(ByteView(sealed).first(8)), "NUVRENC1");
    std::vector<std::uint32_t> lengths;
    std::size_t expected_size = 32;
    for (auto [at, l] : records(sealed)) lengths.push_back(l), expected_size += 4 + l;
    EXPECT_EQ(lengths, c.lengths) << c.size;
    EXPECT_EQ(sealed.size(), expected_size) << c.size;
    EXPECT_EQ(decrypt_symmetric_chunked(sealed, k_key).value(), plain) << c.size;
  }
  // 8 + 24 for the header, 4 for the length and 17 for an empty message.
  EXPECT_EQ(encrypt_symmetric_chunked({}, k_key).value().size(), 53u);
}

// Builds the format from libsodium's secret-stream directly, record by record,
// with chunk sizes and tags of our choosing, as another writer would.
Bytes hand_built(const std::vector<std::pair<std::string, std::uint8_t>>& messages) {
  Bytes out = to_bytes("NUVRENC1");
  out.resize(32);
  crypto_secretstream_xchacha20poly1305_state st;
  crypto_secretstream_xchacha20poly1305_init_push(&st, out.data() + 8, k_key.data());
  for (const auto& [text, tag] : messages) {
    Bytes msg(text.size() + 17);
    crypto_secretstream_xchacha20poly1305_push(&st, msg.data(), nullptr, as_bytes(text).data(), text.size(),
                                               nullptr, 0, tag);
    const auto l = static_cast<std::uint32_t>(msg.size());
    out.insert(out.end(), {std::uint8_t(l >> 24), std::uint8_t(l >> 16), std::uint8_t(l >> 8), std::uint8_t(l)});
    out.insert(out.end(), msg.begin(), msg.end());
  }
  return out;
}

constexpr std::uint8_t k_message = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr std::uint8_t k_push = crypto_secretstream_xchacha20poly1305_TAG_PUSH;
constexpr std::uint8_t k_rekey = crypto_secretstream_xchacha20poly1305_TAG_REKEY;
constexpr std::uint8_t k_final = crypto_secretstream_xchacha20poly1305_TAG_FINAL;

TEST(Chunked, ReadsAnyChunkSizesAndNonFinalTags) {
  // Only FINAL ends the stream, and the empty record adds no output. REKEY changes the key inside
  // the state on both sides, so reading "f" shows that pull keeps in step.
  const Bytes c = hand_built({{"ab", k_message}, {"", k_push}, {"cde", k_rekey}, {"f", k_final}});
  EXPECT_EQ(as_text(decrypt_symmetric_chunked(c, k_key).value()), "abcdef");
}

TEST(Chunked, DecryptionErrors) {
  // Each record here is 4 + 5 + 17 = 26 bytes, the source of the offset 26 and the 26 trailing
  // bytes below.
  const Bytes good = hand_built({{"hello", k_message}, {"world", k_final}});
  const Bytes no_final = hand_built({{"hello", k_message}});
  Bytes trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  Bytes header_only(good.begin(), good.begin() + 32);
  Bytes short_length = header_only;
  short_length.insert(short_length.end(), {0, 0});
  Bytes runs_past = header_only;
  runs_past.insert(runs_past.end(), {0, 0, 1, 0, 9});
  Bytes tiny_message = header_only;
  tiny_message.insert(tiny_message.end(), {0, 0, 0, 3, 1, 2, 3});
  Bytes flipped = good;
  // The first message starts at 36, after the header and its length, so byte 40 leaves the length
  // intact and the failure comes from authentication.
  flipped[40] ^= 1;
  Bytes swapped = hand_built({{"world", k_final}, {"hello", k_message}});
  struct Case {
    Bytes input;
    Bytes key;
    std::string message;
  };
  // The last three inputs lack the full magic and take the single-shot path: 20 and 7 bytes are
  // under its 24-byte nonce, while 50 bytes leave 26 after it and fail authentication. The 20-byte
  // start of a good file does have the magic and is refused as a short header.
  const Case cases[] = {
      {good, Bytes(16, 1), "invalid key length: 16, expected 32"},
      {Bytes(good.begin(), good.begin() + 20), k_key, "invalid chunked encrypted data: too short (20 < 32)"},
      {short_length, k_key, "invalid format: not enough bytes for chunk length at offset 0"},
      {runs_past, k_key, "invalid format: chunk length 256 exceeds remaining data at offset 4"},
      {tiny_message, k_key, "decryption failed at chunk: invalid input"},
      {flipped, k_key, "decryption failed at chunk: crypto failed"},
      {good, Bytes(32, 1), "decryption failed at chunk: crypto failed"},
      {trailing, k_key, "3 trailing bytes after TAG_FINAL"},
      {swapped, k_key, "26 trailing bytes after TAG_FINAL"},
      {no_final, k_key, "invalid format: missing TAG_FINAL, data ends at offset 26"},
      {header_only, k_key, "invalid format: missing TAG_FINAL, data ends at offset 0"},
      {Bytes(20, 9), k_key, "ciphernonce too short"},
      {to_bytes("NUVRENC"), k_key, "ciphernonce too short"},
      {Bytes(50, 9), k_key, "chacha20poly1305: message authentication failed"},
  };
  for (const auto& c : cases) {
    auto plain = decrypt_symmetric_chunked(c.input, c.key);
    ASSERT_FALSE(plain) << c.message;
    EXPECT_EQ(plain.error().message, c.message);
  }
  EXPECT_EQ(encrypt_symmetric_chunked({}, Bytes(31, 1)).error().message, "invalid key length: 31, expected 32");
}

TEST(Chunked, SingleShotInputIsStillRead) {
  const Bytes sealed = encrypt_symmetric(as_bytes("legacy"), k_key).value();
  EXPECT_EQ(as_text(decrypt_symmetric_chunked(sealed, k_key).value()), "legacy");
}

/// A sink that fails after a number of writes, as a full disk would.
class FailingSink final : public ChunkSink {
 public:
  explicit FailingSink(int ok_writes) : m_left(ok_writes) {}
  base::Status write(ByteView) override {
    // With m_left at 1, the first call sees 1 and succeeds, the second sees 0 and fails.
    if (m_left-- > 0) return {};
    return base::fail("write /x: no space left on device");
  }

 private:
  int m_left;
};

TEST(Chunked, SinkErrorsPassThroughUnchanged) {
  const Bytes plain = pattern(k_chunk_size + 5);
  const Bytes sealed = encrypt_symmetric_chunked(plain, k_key).value();
  // Two chunks mean three encryption writes, the header and two records, so 0, 1 and 2 fail each
  // in turn. Decryption writes only the two chunks, so its limit is capped at 1; with 2 it would
  // succeed.
  for (int ok_writes : {0, 1, 2}) {
    MemorySource in_plain(plain);
    FailingSink enc_sink(ok_writes);
    EXPECT_EQ(encrypt_chunked(in_plain, k_key, enc_sink).error().message, "write /x: no space left on device");
    MemorySource in_sealed(sealed);
    FailingSink dec_sink(std::min(ok_writes, 1));
    EXPECT_EQ(decrypt_chunked(in_sealed, k_key, dec_sink).error().message, "write /x: no space left on device");
  }
}

}  // namespace
}  // namespace nuvrel::archive
