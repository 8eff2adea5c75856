#include "base/log.h"

#include "base/platform.h"

#include <cstdio>
#include <ctime>

namespace nuvrel::base {

namespace {

void write_stderr(std::string_view text) {
  // What was printed before the line shows before it where standard output
  // is buffered (a pipe, a Windows console) and both reach one screen.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

thread_local const Log::Sink* t_thread_sink = nullptr;

}  // namespace

ThreadLogSink::ThreadLogSink(Log::Sink sink) : m_sink(std::move(sink)), m_outer(t_thread_sink) {
  t_thread_sink = &m_sink;
}

ThreadLogSink::~ThreadLogSink() { t_thread_sink = m_outer; }

Log::Log() : m_sink(write_stderr) {}

void Log::set_sink(Sink sink, Flush flush) {
  std::lock_guard lock(m_mutex);
  m_sink = sink ? std::move(sink) : Sink(write_stderr);
  m_flush = std::move(flush);
  ++m_sink_changes;
}

std::uint64_t Log::sink_changes() const {
  std::lock_guard lock(m_mutex);
  return m_sink_changes;
}

void Log::flush() {
  // Copied under the lock but called outside it, so a waiting flush does not hold up threads that
  // log.
  Flush flush;
  {
    std::lock_guard lock(m_mutex);
    flush = m_flush;
  }
  if (flush) flush();
}

std::string Log::timestamp() {
  std::time_t now = std::time(nullptr);
  const std::tm local = platform::local_time(now);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

void Log::write(std::string_view message) {
  std::string line = timestamp();
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  if (t_thread_sink) {
    (*t_thread_sink)(line);
    return;
  }
  std::lock_guard lock(m_mutex);
  m_sink(line);
}

Log& log() {
  static Log instance;
  return instance;
}

}  // namespace nuvrel::base
