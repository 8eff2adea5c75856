#include "base/log_queue.h"

#include <memory>
#include <utility>

namespace nuvrel::base {

LogQueue::LogQueue(Log::Sink inner, std::size_t capacity_bytes)
    : m_inner(std::move(inner)), m_capacity(capacity_bytes), m_writer([this] { run(); }) {}

LogQueue::~LogQueue() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  m_writer.join();
}

std::string LogQueue::dropped_line(std::size_t count) {
  return Log::timestamp() + "log: " + std::to_string(count) + (count == 1 ? " line" : " lines") +
         " dropped while standard error was blocked\n";
}

void LogQueue::queue_dropped_report() {
  std::string report = dropped_line(m_dropped);
  m_bytes += report.size();
  m_lines.push_back(std::move(report));
  ++m_queued;
  m_dropped = 0;
}

void LogQueue::push(std::string_view line) {
  {
    std::lock_guard lock(m_mutex);
    const bool fits = m_lines.empty() || m_bytes + line.size() <= m_capacity;
    if (!fits) {
      ++m_dropped;
      return;
    }
    // The report goes in even past the capacity: it is short, and it must
    // stand before the first line that made it through again.
    if (m_dropped > 0) queue_dropped_report();
    m_bytes += line.size();
    m_lines.emplace_back(line);
    ++m_queued;
  }
  m_wake.notify_one();
}

void LogQueue::flush() {
  std::unique_lock lock(m_mutex);
  if (m_dropped > 0) {
    queue_dropped_report();
    m_wake.notify_one();
  }
  const std::uint64_t target = m_queued;
  m_drained.wait(lock, [&] { return m_written >= target; });
}

void LogQueue::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return !m_lines.empty() || m_dropped > 0 || m_stopping; });
    // Caught up, with lines lost since: say so now rather than at the next
    // line, which may never come.
    if (m_lines.empty() && m_dropped > 0) queue_dropped_report();
    if (m_lines.empty()) {
      if (m_stopping) return;
      continue;
    }
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    lock.unlock();
    m_inner(line);
    lock.lock();
    m_bytes -= line.size();
    ++m_written;
    m_drained.notify_all();
  }
}

ScopedLogQueue::ScopedLogQueue(Log& log, Log::Sink inner, std::size_t capacity_bytes)
    : m_log(log), m_queue(std::make_shared<LogQueue>(std::move(inner), capacity_bytes)) {
  // The log holds the queue too: a thread that is logging as the scope ends
  // keeps it alive until its line is queued.
  m_log.set_sink([queue = m_queue](std::string_view line) { queue->push(line); },
                 [queue = m_queue] { queue->flush(); });
}

ScopedLogQueue::~ScopedLogQueue() {
  m_log.set_sink(nullptr);
  m_queue.reset();
}

}  // namespace nuvrel::base
