/*
 * Installs a log sink that cuts each line down to its message and appends it to m_lines under
 * m_mutex; the queries search that list under the same lock, and waiters wake after each new line.
 */
#include "support/log_capture.h"

#include "base/log.h"

#include <algorithm>

namespace nuvrel::test {

LogCapture::LogCapture(bool verbose) : m_was_verbose(base::log().verbose()) {
  base::log().set_verbose(verbose);
  base::log().set_sink([this](std::string_view line) {
    // "YYYY/MM/DD HH:MM:SS " is 20 characters.
    std::string text(line.size() >= 20 ? line.substr(20) : line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    {
      std::lock_guard lock(m_mutex);
      m_lines.push_back(std::move(text));
    }
    m_changed.notify_all();
  });
}

LogCapture::~LogCapture() {
  // The sink captures this, so it has to go before the members it uses.
  base::log().set_sink(nullptr);
  base::log().set_verbose(m_was_verbose);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }

std::size_t LogCapture::count(std::string_view text) const {
  std::lock_guard lock(m_mutex);
  return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

// The list is searched before any waiting, so a line logged before the call counts too.
bool LogCapture::wait_for(std::string_view text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  });
}

}  // namespace nuvrel::test
