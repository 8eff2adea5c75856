/*
 * Encrypts and decrypts a stream as a sequence of authenticated records, pulling from a
 * ChunkSource and pushing to a ChunkSink. Encryption writes the header and then one record per
 * chunk. Decryption looks at the first eight bytes and either walks the records or hands the input
 * to the single-shot format. One secret-stream state runs through all records of a stream, so they
 * must be processed in order. The in-memory functions wrap the same two transforms.
 */
#include "archive/chunked.h"

#include "archive/crypto.h"
#include "archive/sodium.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace nuvrel::archive {

namespace {

using State = crypto_secretstream_xchacha20poly1305_state;
constexpr std::uint8_t k_tag_message = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr std::uint8_t k_tag_final = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
constexpr std::uint64_t k_chunked_header_end = k_chunked_magic.size() + k_stream_header_size;

// The public header spells these sizes as plain numbers; the build stops here if they differ from
// libsodium's.
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == k_stream_header_size);
static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == k_stream_overhead);

base::Status check_key(ByteView key) {
  if (key.size() == k_key_size) return {};
  return base::fail(fmt::format("invalid key length: {}, expected {}", key.size(), k_key_size));
}

void put_be32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t get_be32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
         std::uint32_t{in[3]};
}

/// Encrypts one chunk into `record`: its length prefix and its message.
base::Status seal_record(State& state, ByteView chunk, std::uint8_t tag, Bytes& record) {
  const std::size_t message_size = chunk.size() + k_stream_overhead;
  record.resize(4 + message_size);
  put_be32(record.data(), static_cast<std::uint32_t>(message_size));
  if (crypto_secretstream_xchacha20poly1305_push(&state, record.data() + 4, nullptr, chunk.data(),
                                                 chunk.size(), nullptr, 0, tag) != 0) {
    return base::fail("crypto failed");
  }
  return {};
}

/// The input has no magic: it is the single-shot format, read whole.
base::Status decrypt_single_shot(ChunkSource& in, ByteView already_read, ByteView key, ChunkSink& out) {
  // A source cannot rewind, so the bytes consumed in the search for the magic go back in front and
  // only the rest is read.
  Bytes whole(already_read.begin(), already_read.end());
  whole.resize(in.size());
  if (auto ok = in.read(std::span(whole).subspan(already_read.size())); !ok) return ok;
  auto plain = decrypt_symmetric(whole, key);
  if (!plain) return std::unexpected(plain.error());
  return out.write(*plain);
}

/// Walks the records after the header; `body` is their total length.
base::Status pull_records(State& state, ChunkSource& in, std::uint64_t body, ChunkSink& out) {
  Bytes message;
  Bytes plain;
  // Body bytes consumed so far, a record boundary at the top of each pass. The offsets in the
  // errors therefore exclude the 32-byte header.
  std::uint64_t c = 0;
  while (c < body) {
    if (body - c < 4) {
      return base::fail(fmt::format("invalid format: not enough bytes for chunk length at offset {}", c));
    }
    std::uint8_t length[4];
    if (auto ok = in.read(length); !ok) return ok;
    const std::uint32_t l = get_be32(length);
    // The sum is 64-bit, so a length near 2^32 cannot wrap it. Checking before the resize keeps a
    // false length from allocating more than the input holds: with a 5-byte body and length 256, 0
    // + 4 + 256 > 5 fails.
    if (c + 4 + l > body) {
      return base::fail(fmt::format(
          "invalid format: chunk length {} exceeds remaining data at offset {}", l, c + 4));
    }
    message.resize(l);
    if (auto ok = in.read(message); !ok) return ok;
    // Must precede the subtraction below, which would wrap for a message under 17 bytes.
    if (l < k_stream_overhead) return base::fail("decryption failed at chunk: invalid input");
    plain.resize(l - k_stream_overhead);
    std::uint8_t tag = 0;
    // Pull also advances the state, so a record that is altered or out of sequence fails
    // authentication here.
    if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), nullptr, &tag, message.data(),
                                                   message.size(), nullptr, 0) != 0) {
      return base::fail("decryption failed at chunk: crypto failed");
    }
    // Each chunk goes out once it is authenticated, before FINAL has been seen. A later error
    // leaves earlier plaintext in the sink, so the output counts only if the whole call succeeds.
    if (auto ok = out.write(plain); !ok) return ok;
    c += 4 + l;
    if (tag == k_tag_final) {
      if (c == body) return {};
      return base::fail(fmt::format("{} trailing bytes after TAG_FINAL", body - c));
    }
  }
  // The encryptor always ends with FINAL: data ending elsewhere was cut short.
  return base::fail(fmt::format("invalid format: missing TAG_FINAL, data ends at offset {}", c));
}

}  // namespace

base::Status encrypt_chunked(ChunkSource& plaintext, ByteView key, ChunkSink& out) {
  // libsodium takes the key as a bare pointer and reads 32 bytes, so the length has to be settled
  // first.
  if (auto ok = check_key(key); !ok) return ok;
  ensure_sodium();
  State state;
  Bytes head(k_chunked_header_end);
  std::memcpy(head.data(), k_chunked_magic.data(), k_chunked_magic.size());
  if (crypto_secretstream_xchacha20poly1305_init_push(&state, head.data() + k_chunked_magic.size(),
                                                      key.data()) != 0) {
    return base::fail("failed to create encryptor: crypto failed");
  }
  if (auto ok = out.write(head); !ok) return ok;

  Bytes record;
  const std::uint64_t total = plaintext.size();
  // The loop below would write no record for empty input, yet the reader demands a FINAL one, so a
  // record without plaintext is written: 4 + 17 bytes.
  if (total == 0) {
    if (auto ok = seal_record(state, {}, k_tag_final, record); !ok) {
      return base::fail(fmt::format("failed to encrypt empty chunk: {}", ok.error().message));
    }
    return out.write(record);
  }
  Bytes chunk;
  for (std::uint64_t offset = 0; offset < total; offset += k_chunk_size) {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(k_chunk_size, total - offset)));
    if (auto ok = plaintext.read(chunk); !ok) return ok;
    // For 262145 bytes the first chunk ends at 262144 and gets MESSAGE, the second holds 1 byte
    // and gets FINAL. An exact multiple of the chunk size adds no empty record.
    const std::uint8_t tag = offset + chunk.size() == total ? k_tag_final : k_tag_message;
    if (auto ok = seal_record(state, chunk, tag, record); !ok) {
      return base::fail(fmt::format("failed to encrypt chunk at offset {}: {}", offset, ok.error().message));
    }
    if (auto ok = out.write(record); !ok) return ok;
  }
  return {};
}

base::Status decrypt_chunked(ChunkSource& ciphertext, ByteView key, ChunkSink& out) {
  if (auto ok = check_key(key); !ok) return ok;
  ensure_sodium();
  const std::uint64_t total = ciphertext.size();
  std::uint8_t head[k_chunked_header_end];
  // Capped at the input's size so that a 7-byte input reaches the single-shot path instead of
  // failing as a short read.
  const std::size_t magic_read = static_cast<std::size_t>(std::min<std::uint64_t>(total, k_chunked_magic.size()));
  if (auto ok = ciphertext.read(std::span(head, magic_read)); !ok) return ok;
  if (magic_read < k_chunked_magic.size() || as_text(ByteView(head, magic_read)) != k_chunked_magic) {
    return decrypt_single_shot(ciphertext, ByteView(head, magic_read), key, out);
  }
  if (total < k_chunked_header_end) {
    return base::fail(fmt::format("invalid chunked encrypted data: too short ({} < {})", total,
                                  k_chunked_header_end));
  }
  if (auto ok = ciphertext.read(std::span(head).subspan(k_chunked_magic.size())); !ok) return ok;
  State state;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state, head + k_chunked_magic.size(), key.data()) != 0) {
    return base::fail("failed to create decryptor: invalid input");
  }
  // The length check above keeps this difference from wrapping. It is 0 for a bare header, which
  // then fails for want of FINAL.
  return pull_records(state, ciphertext, total - k_chunked_header_end, out);
}

base::Result<Bytes> encrypt_symmetric_chunked(ByteView plaintext, ByteView key) {
  MemorySource in(plaintext);
  MemorySink out;
  if (auto ok = encrypt_chunked(in, key, out); !ok) return std::unexpected(ok.error());
  return std::move(out.bytes());
}

base::Result<Bytes> decrypt_symmetric_chunked(ByteView ciphertext, ByteView key) {
  MemorySource in(ciphertext);
  MemorySink out;
  if (auto ok = decrypt_chunked(in, key, out); !ok) return std::unexpected(ok.error());
  return std::move(out.bytes());
}

base::Status MemorySource::read(std::span<std::uint8_t> out) {
  // m_offset never passes the end, so the subtraction cannot wrap; a refused read leaves the
  // position unchanged.
  if (out.size() > m_bytes.size() - m_offset) return base::fail("unexpected end of data");
  std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_offset), out.size(), out.begin());
  m_offset += out.size();
  return {};
}

base::Status MemorySink::write(ByteView bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace nuvrel::archive
