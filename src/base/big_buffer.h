#pragma once

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <string>

/// Large buffers (attachments of tens of megabytes) cost more in page faults
/// and in regrowth than in the copying itself: they get their room in one
/// step, at their final size, backed by huge pages.
namespace nuvrel::base {

/// From this size on a buffer is worth huge pages.
inline constexpr std::size_t k_big_buffer_bytes = std::size_t{2} << 20;

/// Gives `s` room for `n` bytes in one allocation, advised for huge pages
/// when it is large. Existing contents are kept.
void reserve_big(std::string& s, std::size_t n);

/// A dynamic buffer (Asio's first form, which Beast's readers take) that
/// reads into a string. Unlike asio::dynamic_buffer it neither zero-fills
/// the room it prepares nor gives it back on commit, so a message that
/// arrives in one large frame is read in place, into room made once at the
/// size the reader announces.
class StringReadBuffer {
 public:
  using const_buffers_type = boost::asio::const_buffer;
  using mutable_buffers_type = boost::asio::mutable_buffer;

  /// Reads into `target`, whose contents are the readable bytes.
  StringReadBuffer(std::string& target, std::size_t max_size);
  /// Leaves the string holding exactly the bytes committed.
  ~StringReadBuffer();
  StringReadBuffer(const StringReadBuffer&) = delete;
  StringReadBuffer& operator=(const StringReadBuffer&) = delete;

  std::size_t size() const { return m_size; }
  std::size_t max_size() const { return m_max; }
  std::size_t capacity() const { return m_target.capacity(); }
  const_buffers_type data() const { return {m_target.data(), m_size}; }
  mutable_buffers_type data() { return {m_target.data(), m_size}; }
  /// Room for `n` more bytes after the readable ones; throws
  /// std::length_error past max_size().
  mutable_buffers_type prepare(std::size_t n);
  void commit(std::size_t n);
  void consume(std::size_t n);

 private:
  std::string& m_target;
  std::size_t m_size;
  std::size_t m_max;
};

}  // namespace nuvrel::base
