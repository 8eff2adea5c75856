// The composition root: start-up order, wiring of the command tree and hub.

#include "base/platform.h"
#include "cli/cli_exit.h"
#include "cli/commands.h"
#include "term/output.h"
#include "term/style.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace nuvrel;

// Stands in for hub start-up until the hub is wired here.
void start_hub_unavailable() {
  term::print_error("the hub is not built into this binary yet");
  throw cli::CliExit{1};
}

}  // namespace

int main(int argc, char** argv) {
  base::platform::setup_console();

  // Process-wide state.
  term::styles();
  cli::GlobalOptions global;
  cli::HubOptions hub;
  cli::CommandDeps deps{global, hub, start_hub_unavailable};

  const auto tree = cli::build_command_tree(deps);

  if (base::platform::started_from_desktop_shell()) {
    std::fputs("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n", stderr);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  return tree->run(cli::Words(argv + 1, argv + argc));
}
