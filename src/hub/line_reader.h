#pragma once

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <string>

namespace nuvrel::hub {

/// Reads line-feed terminated lines from a file descriptor, as a
/// newline-delimited stream of messages arrives. Returns as soon as one whole
/// line is in, so a peer that writes one line and waits for the answer is
/// served at once. The buffer starts small and grows only as far as the
/// longest line allowed.
class LineReader {
 public:
  static constexpr std::size_t k_initial_buffer = 1024 * 1024;
  static constexpr std::size_t k_max_line = 10 * 1024 * 1024;

  /// Does not take ownership of `fd`.
  explicit LineReader(int fd, std::size_t max_line = k_max_line, std::size_t initial_buffer = k_initial_buffer);

  /// The next line without its line feed and without one carriage return
  /// right before it; the last line may lack its line feed. Nothing at end
  /// of input. Fails on a read error or on a line longer than the limit
  /// (its carriage return counted); after a failure the reader is done.
  base::Result<std::optional<std::string>> next();

 private:
  /// Reads more input behind what is buffered; false at end of input.
  base::Result<bool> fill();

  int m_fd;
  std::size_t m_max_line;
  std::string m_buffer;
  std::size_t m_begin = 0;    ///< first unread byte
  std::size_t m_end = 0;      ///< one past the last buffered byte
  std::size_t m_scanned = 0;  ///< bytes from m_begin known to hold no line feed
  bool m_done = false;        ///< end of input seen, or failed
};

}  // namespace nuvrel::hub
