// Start-up cost of one binary against another, in paired runs: each round
// runs A then B (the order flips every round), so that both meet the same
// moment of a shared, noisy machine; the figure to read is the median of the
// per-round differences B - A.
//
//   build/release/start_pair OLD_BINARY NEW_BINARY [rounds=400] [-- args...]
//
// The arguments default to `version`. A command may fail (`page list --port
// 1` measures start-up up to a refused connection), but each binary must end
// every round as it ended its first.
//
// Compare binaries written alike: copy both with cp. A binary just written by
// the linker took about 13 more page faults and 0.06-0.08 ms more per run
// here than the same bytes copied with cp (as an installed one is).

#include "process_timing.h"

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  using nuvrel::bench::median;
  using nuvrel::bench::percentile;
  using nuvrel::bench::measure_run;
  if (argc < 3) {
    fmt::print(stderr, "usage: {} OLD_BINARY NEW_BINARY [rounds] [-- args...]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 3 && std::string(argv[3]) != "--" ? std::max(1, std::atoi(argv[3])) : 400;
  std::vector<std::string> args{"version"};
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      args.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  auto command = [&](const char* binary) {
    std::vector<std::string> v{binary};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  };
  const auto a_cmd = command(argv[1]);
  const auto b_cmd = command(argv[2]);
  const int a_status = measure_run(a_cmd, environ).status;
  const int b_status = measure_run(b_cmd, environ).status;
  if (a_status < 0 || b_status < 0) {
    fmt::print(stderr, "a binary did not start or was killed\n");
    return 1;
  }
  for (int i = 0; i < 20; ++i) {  // warm the page cache and the loader
    measure_run(a_cmd, environ);
    measure_run(b_cmd, environ);
  }
  std::vector<double> a, b, diff;
  for (int i = 0; i < rounds; ++i) {
    const bool a_first = i % 2 == 0;
    const auto first = measure_run(a_first ? a_cmd : b_cmd, environ);
    const auto second = measure_run(a_first ? b_cmd : a_cmd, environ);
    if (first.status != (a_first ? a_status : b_status) || second.status != (a_first ? b_status : a_status)) {
      fmt::print(stderr, "a run ended otherwise than the first run of its binary\n");
      return 1;
    }
    const double ta = a_first ? first.wall_ms : second.wall_ms;
    const double tb = a_first ? second.wall_ms : first.wall_ms;
    a.push_back(ta);
    b.push_back(tb);
    diff.push_back(tb - ta);
  }
  fmt::print("rounds {}\n", rounds);
  fmt::print("A {}: median {:.3f} ms, p90 {:.3f} ms\n", argv[1], median(a), percentile(a, 0.9));
  fmt::print("B {}: median {:.3f} ms, p90 {:.3f} ms\n", argv[2], median(b), percentile(b, 0.9));
  fmt::print("B - A: median of paired differences {:+.3f} ms (p25 {:+.3f}, p75 {:+.3f})\n", median(diff),
             percentile(diff, 0.25), percentile(diff, 0.75));
  return 0;
}
