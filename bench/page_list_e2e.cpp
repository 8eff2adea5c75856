// End-to-end time of one `nuvrelcli page list`: process start to exit, with
// the real hub (`nuvrelcli --no-repl`) and a fake browser tab each in a
// process of its own, as a user's machine has them. /bin/true is timed in the
// same run, alternating with it, as the baseline that a process costs on this
// machine at this moment, and so is `call_floor` making the same call with
// nothing else (bench/floor/call_floor.cpp): the floor of any client.
//
//   build/release/page_list_e2e [runs=60]

#include "process_timing.h"
#include "support/fake_tab.h"
#include "support/hub_process.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using nuvrel::bench::median;
using nuvrel::bench::percentile;
using nuvrel::bench::time_run;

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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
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

  // A stored context, as a user who ran `use` has: the command reads the
  // file and makes exactly one tool call.
  const auto home = std::filesystem::temp_directory_path() / fmt::format("nuvrel-bench-{}", ::getpid());
  std::filesystem::create_directories(home / ".config" / "nuvrel");
  std::ofstream(home / ".config" / "nuvrel" / "context.json") << R"({"workspace":"W1","collection":"C1"})";
  const std::string home_var = "HOME=" + home.string();
  const std::string xdg_var = "XDG_CONFIG_HOME=" + (home / ".config").string();
  std::vector<char*> env{const_cast<char*>(home_var.c_str()), const_cast<char*>(xdg_var.c_str()),
                         const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};

  const std::vector<std::string> page_list{NUVREL_BINARY, "page", "list", "--port", std::to_string(hub.mcp_port())};
  const std::vector<std::string> baseline{"/bin/true"};
  const std::vector<std::string> floor_client{
      CALL_FLOOR_BINARY, std::to_string(hub.mcp_port()),
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_records","arguments":{"workspace":"W1","collection":"C1"}}})"};
  if (time_run(page_list, env.data()) < 0 || time_run(floor_client, env.data()) < 0) {
    fmt::print(stderr, "page list or the floor client failed against the bench hub\n");
    ::close(quit[1]);
    return 1;
  }
  std::vector<double> ours, truth, least;
  for (int i = 0; i < runs; ++i) {
    truth.push_back(time_run(baseline, env.data()));
    least.push_back(time_run(floor_client, env.data()));
    ours.push_back(time_run(page_list, env.data()));
  }
  std::filesystem::remove_all(home);
  ::close(quit[1]);
  ::waitpid(tab, nullptr, 0);
  const auto failed = [](const std::vector<double>& times) {
    return std::any_of(times.begin(), times.end(), [](double t) { return t < 0; });
  };
  if (failed(ours) || failed(least)) {
    fmt::print(stderr, "a run of page list or of the floor client failed\n");
    return 1;
  }
  const double m_ours = median(ours), m_true = median(truth), m_least = median(least);
  fmt::print("runs: {} each, alternating\n", runs);
  fmt::print("/bin/true       median {:.2f} ms  p90 {:.2f} ms\n", m_true, percentile(truth, 0.9));
  fmt::print("floor client    median {:.2f} ms  p90 {:.2f} ms\n", m_least, percentile(least, 0.9));
  fmt::print("page list       median {:.2f} ms  p90 {:.2f} ms\n", m_ours, percentile(ours, 0.9));
  fmt::print("difference      {:.2f} ms (target <= 3 ms)\n", m_ours - m_true);
  fmt::print("the call        {:.2f} ms (floor client - /bin/true)\n", m_least - m_true);
  fmt::print("our client      {:.2f} ms (page list - floor client)\n", m_ours - m_least);
  return 0;
}
