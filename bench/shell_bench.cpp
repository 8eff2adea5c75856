// The interactive shell as a user meets it: the real binary on a
// pseudo-terminal with a fake browser tab. Three figures:
//
//  1. Enter to prompt for a built-in (`mcp`): the shell's own overhead;
//  2. `workspace list` typed in the shell against `nuvrelcli workspace list`
//     spawned from another terminal (the same call through the same hub);
//  3. 1,000 log lines arriving while a line is being typed: how long until
//     the last one is on the screen, and whether the typed text survived.
//
//   build/release/shell_bench [rounds=200]

#include "process_timing.h"
#include "support/fake_tab.h"
#include "support/pty_process.h"
#include "support/temp_dir.h"

#include "base/http_client.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nuvrel::bench::median;
using nuvrel::bench::percentile;
using nuvrel::test::FakeTab;
using nuvrel::test::PtyProcess;
using nuvrel::test::TabReply;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what, const PtyProcess& pty) {
  fmt::print(stderr, "shell_bench: {}\n--- screen ---\n{}\n", what, pty.plain());
  std::exit(1);
}

/// Types `line` and Enter at the prompt the last wait saw; the time until
/// the next prompt is shown. The prompt before the line has been matched
/// already: what follows it is the line's echo and its end.
double enter_to_prompt(PtyProcess& pty, const std::string& line) {
  const auto start = Clock::now();
  pty.type(line + "\r");
  if (!pty.wait_for(line + "\n") || !pty.wait_for("nuvrel> ")) fail("no prompt after " + line, pty);
  return ms_since(start);
}

std::string workspaces_answer() {
  std::string list;
  for (int i = 0; i < 20; ++i) list += fmt::format(R"({}{{"guid":"WS{:018}","name":"Workspace {}"}})", i ? "," : "", i, i);
  return R"({"workspaces":[)" + list + "]}";
}

void report(const char* name, const std::vector<double>& v) {
  fmt::print("{:<44} median {:8.3f} ms   p90 {:8.3f} ms\n", name, median(v), percentile(v, 0.9));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  nuvrel::test::TempDir home;
  PtyProcess pty(NUVREL_BINARY, {"--port", "0", "--ws-port", "0", "--verbose"}, home.path());
  if (!pty.wait_for("Interactive mode.")) fail("the shell did not start", pty);
  std::smatch m;
  const std::string start_text = pty.plain();
  if (!std::regex_search(start_text, m, std::regex(R"(http://127\.0\.0\.1:(\d+)\n  Internal WebSocket  ws://127\.0\.0\.1:(\d+)/ws)")))
    fail("no ports in the start-up text", pty);
  const auto mcp_port = static_cast<std::uint16_t>(std::stoi(m[1]));
  const auto ws_port = static_cast<std::uint16_t>(std::stoi(m[2]));
  FakeTab tab(ws_port, "https://acme.nuvrel.com/", "acme.nuvrel.com");
  tab.on_tool("list_workspaces", TabReply::text(workspaces_answer()));
  tab.on_tool("search", TabReply::text("{}"));
  if (!pty.wait_for("Organization connected")) fail("the tab did not connect", pty);
  if (!pty.wait_for("nuvrel> ")) fail("no prompt", pty);

  std::vector<double> built_in, in_shell, spawned;
  const std::vector<std::string> spawn{NUVREL_BINARY, "workspace", "list", "--port", std::to_string(mcp_port)};
  for (int i = 0; i < 10; ++i) enter_to_prompt(pty, "mcp");
  for (int i = 0; i < rounds; ++i) {
    built_in.push_back(enter_to_prompt(pty, "mcp"));
    in_shell.push_back(enter_to_prompt(pty, "workspace list"));
    const double t = nuvrel::bench::time_run(spawn, environ);
    if (t < 0) fail("workspace list failed in its own process", pty);
    spawned.push_back(t);
  }
  fmt::print("rounds {}\n", rounds);
  report("Enter to prompt, built-in `mcp`", built_in);
  report("`workspace list` typed in the shell", in_shell);
  report("`nuvrelcli workspace list` spawned", spawned);

  // 1,000 tool calls with --verbose log two lines each; every one lands on
  // the screen above the line being typed.
  pty.type("page li");
  if (!pty.wait_for("page li")) fail("typed text not shown", pty);
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search","arguments":{"query":"q"}}})";
  const auto start = Clock::now();
  for (int i = 0; i < 500; ++i) {
    if (!nuvrel::base::http_post(mcp_port, "/mcp", "application/json", call)) fail("a call failed", pty);
  }
  const double sent = ms_since(start);
  for (int i = 0; i < 500; ++i) {
    if (!pty.wait_for("[RESPONSE] search: ")) fail(fmt::format("log line {} missing", i), pty);
  }
  const double drained = ms_since(start);
  // Below the last line the prompt and the typed text, whole and still
  // being edited.
  pty.type("st");
  if (!pty.wait_for_screen("\nnuvrel> page list\n")) fail("the typed text was lost", pty);
  pty.type("\x15");
  fmt::print("1,000 log lines while typing: calls done after {:.1f} ms, all lines on screen after {:.1f} ms, "
             "typed text intact\n",
             sent, drained);
  pty.type("exit\r");
  pty.wait_exit();
  return 0;
}
