// End-to-end time of one `nuvrelcli page list`: process start to exit, with
// the real hub (`nuvrelcli --no-repl`) and a fake browser tab each in a
// process of its own, as a user's machine has them. /bin/true is timed in the
// same run, alternating with it, as the baseline that a process costs on this
// machine at this moment, and so is `call_floor` making the same call with
// nothing else (bench/floor/call_floor.cpp): the floor of any client.
//
//   build/release/page_list_e2e [runs=60] [OTHER_NUVRELCLI]
//   build/release/page_list_e2e --serve
//
// With OTHER_NUVRELCLI, that binary's `page list` is timed in the same
// rounds too, and the median of the per-round differences (this build minus
// the other) is the A/B figure of a change. Write both binaries alike first
// (cp the other build; rewrite this one with cp through a temporary file):
// a binary fresh from the linker costs more page faults (start_pair.cpp).
// --serve sets up the same hub, tab and context, prints the command line to
// run against them (for perf, strace or callgrind) and keeps them until
// standard input ends.

#include "process_timing.h"
#include "support/fake_tab.h"
#include "support/hub_process.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using nuvrel::bench::measure_run;
using nuvrel::bench::median;
using nuvrel::bench::percentile;
using nuvrel::bench::RunTimes;

std::string page_list_answer() {
  std::string records;
  for (int i = 0; i < 20; ++i) {
    if (i) records += ",";
    records += fmt::format(R"({{"guid":"p{:03}-5f1c2a","name":"Page number {}"}})", i, i);
  }
  return R"({"records":[)" + records + "]}";
}

/// Runs the tab in a child process until the pipe `quit` reaches end of
/// file (the parent closes its end).
pid_t start_tab(std::uint16_t ws_port, const int (&quit)[2]) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(quit[1]);
  {
    nuvrel::test::FakeTab tab(ws_port, "https://acme.nuvrel.com/app", "acme.nuvrel.com");
    tab.on_tool("list_records", nuvrel::test::TabReply::text(page_list_answer()));
    char byte;
    while (::read(quit[0], &byte, 1) > 0) {
    }
  }
  std::_Exit(0);
}

/// A stored context, as a user who ran `use` has: the command reads the
/// file and makes exactly one tool call.
struct BenchHome {
  BenchHome() {
    std::filesystem::create_directories(path / ".config" / "nuvrel");
    std::ofstream(path / ".config" / "nuvrel" / "context.json") << R"({"workspace":"W1","collection":"C1"})";
    env = {const_cast<char*>(home_var.c_str()), const_cast<char*>(xdg_var.c_str()),
           const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  }
  ~BenchHome() { std::filesystem::remove_all(path); }

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / fmt::format("nuvrel-bench-{}", ::getpid());
  const std::string home_var = "HOME=" + path.string();
  const std::string xdg_var = "XDG_CONFIG_HOME=" + (path / ".config").string();
  std::vector<char*> env;
};

/// The runs of one command, and their medians.
struct Series {
  std::vector<RunTimes> runs;

  bool failed() const {
    return std::any_of(runs.begin(), runs.end(), [](const RunTimes& r) { return r.status != 0; });
  }
  template <typename Field>
  std::vector<double> values(Field field) const {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(static_cast<double>(std::invoke(field, r)));
    return v;
  }
  template <typename Field>
  double median_of(Field field) const {
    return median(values(field));
  }
  /// CPU times are sampled by the kernel's tick, so only their mean over
  /// many runs means anything.
  template <typename Field>
  double mean_of(Field field) const {
    double sum = 0;
    for (const auto& r : runs) sum += static_cast<double>(std::invoke(field, r));
    return runs.empty() ? 0 : sum / static_cast<double>(runs.size());
  }
  double wall() const { return median_of(&RunTimes::wall_ms); }
  double p90() const { return percentile(values(&RunTimes::wall_ms), 0.9); }
};

void print_series(std::string_view name, const Series& s) {
  fmt::print("{:<15} median {:.2f} ms  p90 {:.2f} ms  mean user {:.2f} ms  sys {:.2f} ms  faults {:.0f}\n", name,
             s.wall(), s.p90(), s.mean_of([](const RunTimes& r) { return r.user_ms; }),
             s.mean_of([](const RunTimes& r) { return r.sys_ms; }),
             s.median_of([](const RunTimes& r) { return r.minor_faults; }));
}

std::vector<std::string> page_list_command(const std::string& binary, std::uint16_t port) {
  return {binary, "page", "list", "--port", std::to_string(port)};
}

int measure(int runs, const std::string& other, std::uint16_t port, char* const* env) {
  const auto page_list = page_list_command(NUVREL_BINARY, port);
  const auto other_list = page_list_command(other, port);
  const std::vector<std::string> baseline{"/bin/true"};
  const std::vector<std::string> floor_client{
      CALL_FLOOR_BINARY, std::to_string(port),
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_records","arguments":{"workspace":"W1","collection":"C1"}}})"};
  if (measure_run(page_list, env).status != 0 || measure_run(floor_client, env).status != 0 ||
      (!other.empty() && measure_run(other_list, env).status != 0)) {
    fmt::print(stderr, "page list or the floor client failed against the bench hub\n");
    return 1;
  }
  Series ours, truth, least, theirs;
  std::vector<double> paired;
  for (int i = 0; i < runs; ++i) {
    truth.runs.push_back(measure_run(baseline, env));
    least.runs.push_back(measure_run(floor_client, env));
    // The order of the two builds flips every round, so both meet the same
    // moments of a shared machine.
    if (!other.empty() && i % 2 == 1) theirs.runs.push_back(measure_run(other_list, env));
    ours.runs.push_back(measure_run(page_list, env));
    if (!other.empty() && i % 2 == 0) theirs.runs.push_back(measure_run(other_list, env));
    if (!other.empty()) paired.push_back(ours.runs.back().wall_ms - theirs.runs.back().wall_ms);
  }
  if (ours.failed() || least.failed() || theirs.failed()) {
    fmt::print(stderr, "a run of page list or of the floor client failed\n");
    return 1;
  }
  fmt::print("runs: {} each, alternating\n", runs);
  print_series("/bin/true", truth);
  print_series("floor client", least);
  print_series("page list", ours);
  if (!other.empty()) print_series("other build", theirs);
  fmt::print("difference      {:.2f} ms (target <= 3 ms)\n", ours.wall() - truth.wall());
  fmt::print("the call        {:.2f} ms (floor client - /bin/true)\n", least.wall() - truth.wall());
  fmt::print("our client      {:.2f} ms (page list - floor client)\n", ours.wall() - least.wall());
  if (!other.empty()) {
    fmt::print("this - other    median of paired differences {:+.3f} ms (p25 {:+.3f}, p75 {:+.3f})\n", median(paired),
               percentile(paired, 0.25), percentile(paired, 0.75));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool serve = argc > 1 && std::string_view(argv[1]) == "--serve";
  const int runs = argc > 1 && !serve ? std::max(1, std::atoi(argv[1])) : 60;
  const std::string other = argc > 2 && !serve ? argv[2] : "";
  nuvrel::test::HubProcess hub({"--no-repl"});
  if (!hub.wait_serving()) {
    fmt::print(stderr, "the hub did not start: {}\n", hub.err());
    return 1;
  }
  int quit[2];
  if (::pipe2(quit, O_CLOEXEC) != 0) return 1;
  const pid_t tab = start_tab(hub.ws_port(), quit);
  ::close(quit[0]);
  if (!hub.wait_for_err("Organization connected: https://acme.nuvrel.com/app")) {
    fmt::print(stderr, "the tab did not connect: {}\n", hub.err());
    return 1;
  }
  int status = 0;
  {
    BenchHome home;
    if (serve) {
      fmt::print("env -i {} {} PATH=/usr/bin:/bin {} page list --port {}\n", home.home_var, home.xdg_var,
                 NUVREL_BINARY, hub.mcp_port());
      std::fflush(stdout);
      char byte;
      while (::read(0, &byte, 1) > 0) {
      }
    } else {
      status = measure(runs, other, hub.mcp_port(), home.env.data());
    }
  }
  ::close(quit[1]);
  ::waitpid(tab, nullptr, 0);
  return status;
}
