/*
 * Cuts a byte stream into lines over one reusable buffer. next() searches the unread bytes from
 * m_begin to m_end and calls fill() when they hold no line feed. The offset m_scanned counts from
 * m_begin, so it stays right when fill() moves the bytes to the front.
 */
#include "hub/line_reader.h"

#include "base/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nuvrel::hub {

LineReader::LineReader(int fd, std::size_t max_line, std::size_t initial_buffer)
    : m_fd(fd), m_max_line(max_line), m_buffer(std::clamp<std::size_t>(initial_buffer, 1, max_line + 1), '\0') {}

base::Result<std::optional<std::string>> LineReader::next() {
  // The view is rebuilt on each pass because fill() may move or reallocate the buffer.
  for (;;) {
    const std::string_view pending(m_buffer.data() + m_begin, m_end - m_begin);
    const std::size_t lf = pending.find('\n', m_scanned);
    if (lf != std::string_view::npos || (m_done && !pending.empty())) {
      std::size_t length = lf != std::string_view::npos ? lf : pending.size();
      m_begin += lf != std::string_view::npos ? lf + 1 : length;
      m_scanned = 0;
      if (length > 0 && pending[length - 1] == '\r') --length;
      return std::string(pending.substr(0, length));
    }
    if (m_done) return std::nullopt;
    m_scanned = pending.size();
    // With a limit of 3 the buffer stops at 4 bytes: "abc" and its line feed fit, while "abcd"
    // fills it and fails here.
    if (m_scanned > m_max_line) {
      m_done = true;
      m_begin = m_end;
      return base::fail(fmt::format("line longer than {} bytes", m_max_line));
    }
    auto more = fill();
    if (!more) {
      m_done = true;
      m_begin = m_end;
      return std::unexpected(more.error());
    }
    if (!*more) m_done = true;
  }
}

base::Result<bool> LineReader::fill() {
  if (m_begin > 0) {
    std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  // Room for the longest line and its line feed, and no more: a full buffer
  // without a line feed is a line past the limit.
  if (m_end == m_buffer.size()) m_buffer.resize(std::min(m_buffer.size() * 2, m_max_line + 1));
  // There is space for at least one byte here, so a count of zero means end of input.
  auto n = base::platform::read_some(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
  if (!n) return std::unexpected(n.error());
  m_end += *n;
  return *n > 0;
}

}  // namespace nuvrel::hub
