#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace nuvrel::base {

/// The process-wide log: one line per entry, "YYYY/MM/DD HH:MM:SS " in local
/// time, then the message, then a line feed unless the message ends in one.
/// Its sink is swappable (standard error, the banner-aware writer, the
/// shell's writer); writes are serialised under one lock.
class Log {
 public:
  using Sink = std::function<void(std::string_view)>;
  /// Waits until every line given to the sink has left it (a sink that
  /// queues lines has one).
  using Flush = std::function<void()>;

  /// A log that writes to standard error.
  Log();

  /// Replaces the sink; nullptr restores standard error.
  void set_sink(Sink sink, Flush flush = nullptr);
  /// Waits until what was logged so far is written: before an exit that
  /// skips destructors.
  void flush();
  /// Writes one entry with the date-time prefix.
  void write(std::string_view message);

  template <class... Args>
  void printf(fmt::format_string<Args...> format, Args&&... args) {
    write(fmt::format(format, std::forward<Args>(args)...));
  }

  /// The one predicate that gates "--verbose" lines.
  bool verbose() const { return m_verbose; }
  void set_verbose(bool on) { m_verbose = on; }

  /// The prefix for the current local time.
  static std::string timestamp();

 private:
  std::mutex m_mutex;
  Sink m_sink;
  Flush m_flush;
  bool m_verbose = false;
};

/// The process's log.
Log& log();

}  // namespace nuvrel::base
