#include "base/log_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace nuvrel::base {
namespace {

/// An inner sink that stalls like a paused terminal: each line waits for a
/// permit. It records what reaches it.
class StalledSink {
 public:
  Log::Sink sink() {
    return [this](std::string_view line) {
      std::unique_lock lock(m_mutex);
      ++m_entered;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_permits > 0; });
      --m_permits;
      m_written.emplace_back(line);
      m_changed.notify_all();
    };
  }
  /// Waits until the writer has brought `n` lines to the sink.
  void wait_entered(int n) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_entered >= n; });
  }
  void allow(int n) {
    std::lock_guard lock(m_mutex);
    m_permits += n;
    m_changed.notify_all();
  }
  void release() { allow(1 << 20); }
  void wait_written(std::size_t n) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_written.size() >= n; });
  }
  std::vector<std::string> written() {
    std::lock_guard lock(m_mutex);
    return m_written;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  int m_permits = 0;
  std::vector<std::string> m_written;
};

/// The text of a report line without its date-time prefix.
std::string without_time(const std::string& line) { return line.substr(Log::timestamp().size()); }

TEST(LogQueue, StalledSinkDropsLinesAndReportsTheCountInPlace) {
  StalledSink inner;
  {
    // Room for three lines of four bytes besides the one being written.
    LogQueue queue(inner.sink(), 12);
    queue.push("a\n");  // taken by the writer, which stalls on it
    inner.wait_entered(1);
    for (const char* line : {"b1\n", "c1\n", "d1\n", "e1\n", "f1\n"}) queue.push(line);
    inner.release();
    inner.wait_written(5);
    queue.push("g1\n");
  }
  const auto written = inner.written();
  ASSERT_EQ(written.size(), 6u);
  EXPECT_EQ(written[0], "a\n");
  EXPECT_EQ(written[1], "b1\n");
  EXPECT_EQ(written[2], "c1\n");
  EXPECT_EQ(written[3], "d1\n");
  EXPECT_EQ(without_time(written[4]), "log: 2 lines dropped while standard error was blocked\n");
  EXPECT_EQ(written[5], "g1\n");
}

TEST(LogQueue, ReportStandsBeforeTheFirstLineThatGotThroughAgain) {
  StalledSink inner;
  {
    LogQueue queue(inner.sink(), 4);
    queue.push("a\n");
    inner.wait_entered(1);
    queue.push("b\n");  // queued; the queue is now full
    queue.push("c\n");  // dropped
    queue.push("d\n");  // dropped
    inner.allow(1);
    inner.wait_entered(2);  // a written, b in the sink: room again
    queue.push("e\n");
    inner.release();
  }
  const auto written = inner.written();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0], "a\n");
  EXPECT_EQ(written[1], "b\n");
  EXPECT_EQ(without_time(written[2]), "log: 2 lines dropped while standard error was blocked\n");
  EXPECT_EQ(written[3], "e\n");
}

TEST(LogQueue, LargeLineGoesThroughAnEmptyQueueAndEverythingIsWrittenBeforeItEnds) {
  std::vector<std::string> written;
  {
    LogQueue queue([&](std::string_view line) { written.emplace_back(line); }, 8);
    const std::string big(100, 'x');
    queue.push(big);
  }
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].size(), 100u);
}

}  // namespace
}  // namespace nuvrel::base
