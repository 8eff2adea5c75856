#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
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
  /// Counts the calls of set_sink: whoever installed a sink can tell
  /// whether someone else has replaced it since.
  std::uint64_t sink_changes() const;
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
  mutable std::mutex m_mutex;
  Sink m_sink;
  Flush m_flush;
  std::uint64_t m_sink_changes = 0;
  std::atomic<bool> m_verbose = false;
};

/// While it lives, entries logged on the thread that made it go to `sink`
/// at once, in step with what that thread prints, instead of to the log's
/// own sink (which may queue them for another thread to write). The
/// interactive shell runs each command under one, so that a command's log
/// lines and its output come in the order they were made, as they do when
/// the command runs as a process of its own.
class ThreadLogSink {
 public:
  explicit ThreadLogSink(Log::Sink sink);
  ~ThreadLogSink();
  ThreadLogSink(const ThreadLogSink&) = delete;
  ThreadLogSink& operator=(const ThreadLogSink&) = delete;

 private:
  Log::Sink m_sink;
  const Log::Sink* m_outer;
};

/// The process's log.
Log& log();

}  // namespace nuvrel::base
