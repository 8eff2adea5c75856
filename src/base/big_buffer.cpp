#include "base/big_buffer.h"

#include "base/platform.h"

#include <algorithm>
#include <stdexcept>

namespace nuvrel::base {

void reserve_big(std::string& s, std::size_t n) {
  if (n <= s.capacity()) return;
  if (n < k_big_buffer_bytes) {
    s.reserve(n);
    return;
  }
  // A fresh string, advised before the old bytes are copied in: the copy
  // itself then faults in huge pages.
  std::string room;
  room.reserve(n);
  platform::advise_huge_pages(room.data(), room.capacity());
  room.append(s);
  s.swap(room);
}

StringReadBuffer::StringReadBuffer(std::string& target, std::size_t max_size)
    : m_target(target), m_size(target.size()), m_max(max_size) {}

StringReadBuffer::~StringReadBuffer() { m_target.resize(m_size); }

StringReadBuffer::mutable_buffers_type StringReadBuffer::prepare(std::size_t n) {
  if (n > m_max || m_size > m_max - n) throw std::length_error("StringReadBuffer too long");
  const std::size_t need = m_size + n;
  if (m_target.size() < need) {
    // A reader that announces a large frame gets exactly its room, once;
    // a message in many small frames grows by doubling, so it is copied a
    // few times at most (the room never written costs no memory).
    if (need > m_target.capacity()) reserve_big(m_target, std::max(need, 2 * m_target.capacity()));
    m_target.resize_and_overwrite(need, [](char*, std::size_t count) { return count; });
  }
  return {m_target.data() + m_size, n};
}

void StringReadBuffer::commit(std::size_t n) { m_size += std::min(n, m_target.size() - m_size); }

void StringReadBuffer::consume(std::size_t n) {
  n = std::min(n, m_size);
  m_target.erase(0, n);
  m_size -= n;
}

}  // namespace nuvrel::base
