// The composition root: start-up order, wiring of the command tree and hub.

#include "base/platform.h"
#include "cli/cli_exit.h"
#include "cli/commands.h"
#include "hub/start.h"
#include "term/style.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace nuvrel;

/// Hub start-up with the parsed options. Until the interactive shell exists
/// the hub always runs headless, as with --no-repl.
void start_hub(const cli::GlobalOptions& global, const cli::HubOptions& options) {
  hub::StartOptions start;
  start.mcp_port = global.port;
  start.ws_port = options.ws_port;
  start.verbose = global.verbose;
  start.quiet = global.quiet;
  start.no_repl = true;
  start.markdown_mirror = options.markdown_mirror;
  start.markdown_mirror_interval = options.markdown_mirror_interval;
  start.force_directory = options.force_directory;
  start.settings.allowed_origins = options.allowed_origins;
  if (const int status = hub::run_mcp_server(start, {}); status != 0) throw cli::CliExit{status};
}

}  // namespace

int main(int argc, char** argv) {
  base::platform::setup_console();

  // Process-wide state.
  term::styles();
  cli::GlobalOptions global;
  cli::HubOptions hub;
  cli::CommandDeps deps{global, hub, [&] { start_hub(global, hub); }};

  const auto tree = cli::build_command_tree(deps);

  if (base::platform::started_from_desktop_shell()) {
    std::fputs("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n", stderr);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  return tree->run(cli::Words(argv + 1, argv + argc));
}
