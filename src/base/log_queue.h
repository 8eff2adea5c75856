#pragma once

#include "base/log.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace nuvrel::base {

/// A log sink that never makes its callers wait on the sink behind it: a
/// terminal paused with Ctrl-S or a pipe nobody reads would otherwise stall
/// every thread that logs, the hub's io thread among them. Lines go into a
/// bounded queue that one writer thread hands to the inner sink in order.
/// While the queue is full, new lines are dropped and counted; once the
/// writer catches up, the count appears as a line of its own at the place
/// where the lines went missing.
class LogQueue {
 public:
  /// Queued bytes beyond which lines are dropped. One line larger than this
  /// still goes through when the queue is empty.
  static constexpr std::size_t k_default_capacity = std::size_t{1} << 20;

  explicit LogQueue(Log::Sink inner, std::size_t capacity_bytes = k_default_capacity);
  /// Writes what is still queued, then stops the writer. Waits for the inner
  /// sink as long as it takes: lines logged before an exit are not lost.
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  /// Queues one whole line (or counts it as dropped); never blocks on the
  /// inner sink.
  void push(std::string_view line);
  /// Waits until every line queued so far (and the report of any dropped
  /// since) has been written.
  void flush();

  /// The line that stands for `count` dropped lines.
  static std::string dropped_line(std::size_t count);

 private:
  void run();
  /// Adds the dropped-lines report to the queue; m_mutex held.
  void queue_dropped_report();

  Log::Sink m_inner;
  const std::size_t m_capacity;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_drained;
  std::deque<std::string> m_lines;
  std::size_t m_bytes = 0;
  std::size_t m_dropped = 0;
  /// Lines taken from the queue and handed to the inner sink so far, and
  /// lines queued so far: flush() waits for the first to reach the second.
  std::uint64_t m_written = 0;
  std::uint64_t m_queued = 0;
  bool m_stopping = false;
  std::thread m_writer;
};

/// Routes `log` to `inner` through a LogQueue (flushed by Log::flush()) for
/// as long as it lives; then writes what is still queued and gives the log
/// back its standard-error sink. Kept by whoever runs the hub, so the queue's
/// thread ends before the process does.
class ScopedLogQueue {
 public:
  ScopedLogQueue(Log& log, Log::Sink inner, std::size_t capacity_bytes = LogQueue::k_default_capacity);
  ~ScopedLogQueue();
  ScopedLogQueue(const ScopedLogQueue&) = delete;
  ScopedLogQueue& operator=(const ScopedLogQueue&) = delete;

 private:
  Log& m_log;
  std::shared_ptr<LogQueue> m_queue;
};

}  // namespace nuvrel::base
