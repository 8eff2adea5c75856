#pragma once

// Timing whole runs of a program, for the benchmarks that measure the
// binary the way users meet it: process start to exit.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace nuvrel::bench {

/// One run of a program: wall time, the CPU it used in user space and in
/// the kernel, its minor page faults, and how it ended.
struct RunTimes {
  double wall_ms = -1;
  double user_ms = 0;
  double sys_ms = 0;
  long minor_faults = 0;
  /// The exit status, or -1 when the program did not start or was killed.
  int status = -1;
};

/// Runs argv with stdout and stderr on /dev/null and measures it.
inline RunTimes measure_run(const std::vector<std::string>& argv, char* const* env) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  RunTimes out;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return out;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  out.user_ms = ms(usage.ru_utime);
  out.sys_ms = ms(usage.ru_stime);
  out.minor_faults = usage.ru_minflt;
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

/// Runs argv with stdout and stderr on /dev/null; returns the wall time in
/// milliseconds, or a negative value when the program failed.
inline double time_run(const std::vector<std::string>& argv, char* const* env) {
  const RunTimes run = measure_run(argv, env);
  return run.status == 0 ? run.wall_ms : -1;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace nuvrel::bench
