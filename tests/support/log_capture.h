#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::test {

/// Routes the process log into memory while it lives (and back to standard
/// error afterwards), so tests can wait for and inspect log lines.
class LogCapture {
 public:
  explicit LogCapture(bool verbose = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Every line so far, without the date-time prefix and line feed.
  std::vector<std::string> lines() const;
  /// Whether some line contains `text`.
  bool contains(std::string_view text) const;
  /// Waits until some line contains `text`; false on time-out.
  bool wait_for(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  /// How many lines contain `text`.
  std::size_t count(std::string_view text) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::string> m_lines;
  bool m_was_verbose;
};

}  // namespace nuvrel::test
