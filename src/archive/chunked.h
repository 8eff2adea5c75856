#pragma once

#include "archive/bytes.h"
#include "base/result.h"

#include <cstdint>
#include <span>
#include <string_view>

/// The chunked file format: "NUVRENC1", a 24-byte secret-stream header, then
/// records of a 4-byte big-endian length and one secret-stream message, the
/// last one tagged FINAL. The transforms stream, so a file of any size is
/// processed in memory of one chunk.
namespace nuvrel::archive {

inline constexpr std::string_view k_chunked_magic = "NUVRENC1";
inline constexpr std::size_t k_chunk_size = 0x40000;  // 256 KiB of plaintext per record
inline constexpr std::size_t k_stream_header_size = 24;
inline constexpr std::size_t k_stream_overhead = 17;  // tag byte and MAC of one message

/// Input of a chunked transform: its size is known up front and it is read
/// front to back.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  virtual std::uint64_t size() const = 0;
  /// Fills `out` with the next out.size() bytes.
  virtual base::Status read(std::span<std::uint8_t> out) = 0;
};

/// Output of a chunked transform. Its errors are passed through unchanged.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  virtual base::Status write(ByteView bytes) = 0;
};

/// Encrypts the source into the chunked format under the 32-byte key.
base::Status encrypt_chunked(ChunkSource& plaintext, ByteView key, ChunkSink& out);

/// Decrypts the chunked format; input without the magic is read whole and
/// opened as the single-shot format. A body that ends without a FINAL record
/// is refused: it has been cut short.
base::Status decrypt_chunked(ChunkSource& ciphertext, ByteView key, ChunkSink& out);

/// The same transforms on byte strings in memory.
base::Result<Bytes> encrypt_symmetric_chunked(ByteView plaintext, ByteView key);
base::Result<Bytes> decrypt_symmetric_chunked(ByteView ciphertext, ByteView key);

/// A source over bytes in memory, and a sink that appends to a byte string.
class MemorySource final : public ChunkSource {
 public:
  explicit MemorySource(ByteView bytes) : m_bytes(bytes) {}
  std::uint64_t size() const override { return m_bytes.size(); }
  base::Status read(std::span<std::uint8_t> out) override;

 private:
  ByteView m_bytes;
  std::size_t m_offset = 0;
};

class MemorySink final : public ChunkSink {
 public:
  base::Status write(ByteView bytes) override;
  Bytes& bytes() { return m_bytes; }

 private:
  Bytes m_bytes;
};

}  // namespace nuvrel::archive
