#pragma once

// Measuring helpers of the relay benchmark's load generator.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <exception>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace relay_bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

/// Completion handler of the benchmark's tasks: a task that throws ends the
/// run loudly (io.run() passes the exception on) instead of skewing figures.
inline void fail_run(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using WsStream = websocket::stream<beast::tcp_stream>;
inline constexpr auto k_tuple = asio::as_tuple(asio::use_awaitable);

/// The latencies of one run and the calls still to make.
struct Run {
  int next = 0;
  int errors = 0;
  Clock::time_point begin;
  std::vector<double> micros;

  void record(Clock::time_point start) {
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
};

/// User plus system time of a process, from /proc (all its threads, also
/// those that ended).
struct CpuTime {
  long user_ticks = 0;
  long kernel_ticks = 0;
  static double to_micros(long ticks) {
    return 1e6 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  double user_micros() const { return to_micros(user_ticks); }
  double kernel_micros() const { return to_micros(kernel_ticks); }
  double micros() const { return to_micros(user_ticks + kernel_ticks); }
  CpuTime operator-(const CpuTime& other) const {
    return {user_ticks - other.user_ticks, kernel_ticks - other.kernel_ticks};
  }
};

/// -1 in both when the process cannot be read.
inline CpuTime cpu_time(int pid) {
  if (pid <= 0) return {-1, -1};
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // Fields after the command name, which may hold spaces: state is field 3,
  // utime and stime are fields 14 and 15.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return {utime, stime};
}

/// VmRSS of a process in KiB (-1 when it cannot be read).
inline long rss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

inline double percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

/// One line: mode, concurrency, calls, p50, p99, rate, and the relay's CPU
/// per call: user space, kernel, and both (when a relay was measured).
inline void report(const char* mode, int concurrency, Run& run, std::optional<CpuTime> relay_cpu) {
  const double seconds = std::chrono::duration<double>(Clock::now() - run.begin).count();
  std::sort(run.micros.begin(), run.micros.end());
  const auto calls = static_cast<double>(run.micros.size());
  std::printf("%s c=%d calls=%zu errors=%d p50_us=%.1f p99_us=%.1f rate=%.0f", mode, concurrency,
              run.micros.size(), run.errors, percentile(run.micros, 0.50), percentile(run.micros, 0.99),
              calls / seconds);
  if (relay_cpu) {
    std::printf(" user_us_per_call=%.2f sys_us_per_call=%.2f cpu_us_per_call=%.2f", relay_cpu->user_micros() / calls,
                relay_cpu->kernel_micros() / calls, relay_cpu->micros() / calls);
  }
  std::printf("\n");
  std::fflush(stdout);
}

/// A thousand open connections need more descriptors than the usual 1024.
inline void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace relay_bench
