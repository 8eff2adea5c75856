#include "app/program.h"

#include "app/foreground.h"
#include "app/hub_start.h"
#include "app/process_exit.h"
#include "base/log.h"
#include "base/log_queue.h"
#include "base/platform.h"
#include "cli/cli_exit.h"
#include "cli/commands.h"
#include "term/banner.h"
#include "term/style.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace nuvrel::app {

namespace {

/// The action of the root command and of `mcp`: starts the hub once; the
/// foreground runs after the command tree has returned.
class HubLaunch {
 public:
  explicit HubLaunch(const ProgramSettings& settings) : m_settings(settings) {}

  void start(const cli::GlobalOptions& global, const cli::HubOptions& options) {
    if (m_in_shell) {
      std::fputs((term::styles().warning("  MCP server is already running") + "\n").c_str(), stdout);
      return;
    }
    StartOptions start;
    start.mcp_port = static_cast<std::uint16_t>(global.port);
    start.ws_port = static_cast<std::uint16_t>(options.ws_port);
    start.verbose = global.verbose;
    start.quiet = global.quiet;
    start.markdown_mirror = options.markdown_mirror;
    start.markdown_mirror_interval = options.markdown_mirror_interval;
    start.force_directory = options.force_directory;
    start.settings = m_settings.hub;
    start.settings.allowed_origins = options.allowed_origins;
    m_no_repl = options.no_repl;
    // A stalled standard error (a paused terminal, a full pipe) must not
    // stall the io thread that logs.
    m_log_queue.emplace(base::log(), term::banner_aware_sink(stderr));
    m_process = start_hub(start);
    if (!m_process) throw cli::CliExit{1};
  }

  hub::Hub* hub() const { return m_process ? &m_process->hub() : nullptr; }

  /// Hands the console over and ends the process when the foreground ends.
  [[noreturn]] void run_foreground(cli::CommandTree& tree, cli::CommandDeps& deps) {
    m_in_shell = !m_no_repl;
    // The tree was built for the command line that started the hub; the
    // shell runs every command.
    if (m_in_shell) cli::complete_command_tree(tree, deps);
    // The shell puts its own queue in front of the console.
    if (m_in_shell) m_log_queue.reset();
    m_foreground = m_no_repl ? block_forever(m_process->hub()) : interactive_shell(m_process->hub(), tree, deps, m_settings.shell);
    const Foreground* foreground = m_foreground.get();
    on_process_exit([foreground] { foreground->restore_console(); });
    end_process(m_foreground->run());
  }

 private:
  ProgramSettings m_settings;
  std::optional<base::ScopedLogQueue> m_log_queue;
  std::unique_ptr<HubProcess> m_process;
  std::unique_ptr<Foreground> m_foreground;
  bool m_no_repl = false;
  bool m_in_shell = false;
};

}  // namespace

int run_program(const cli::Words& args, const ProgramSettings& settings) {
  // Process-wide state.
  term::styles();
  cli::GlobalOptions global;
  cli::HubOptions hub;
  HubLaunch launch(settings);
  cli::CommandDeps deps{global, hub, [&] { launch.start(global, hub); }};

  const auto tree = cli::build_command_tree(deps, args);

  if (base::platform::started_from_desktop_shell()) {
    std::fputs("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n", stderr);
    std::fflush(stderr);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  const int status = tree->run(args);
  if (!launch.hub()) return status;
  launch.run_foreground(*tree, deps);
}

}  // namespace nuvrel::app
