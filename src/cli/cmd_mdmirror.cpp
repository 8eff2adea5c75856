// mdmirror: the markdown mirror from a process of its own, through a running
// hub.

#include "base/files.h"
#include "base/http_client.h"
#include "base/log.h"
#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "mirror/file_syncer.h"
#include "mirror/http_link.h"
#include "mirror/mirror_log.h"
#include "mirror/standalone.h"

#include <fmt/format.h>

#include <chrono>

namespace nuvrel::cli {

namespace {

// An interval of zero or less means a single pass; a positive one is the pause setting, in
// seconds, for the continuous loop.
struct MdmirrorOptions {
  bool force_directory = false;
  std::int64_t interval = 0;
};

constexpr const char* k_long_help =
    "Mirrors workspace content as markdown files to a local directory.\n"
    "Connects to a running nuvrelcli MCP server (default port 13100) to fetch data\n"
    "from the browser and writes files locally.\n"
    "\n"
    "Usage:\n"
    "  nuvrel mdmirror /tmp/mdmirror                              # one-shot sync\n"
    "  nuvrel mdmirror /tmp/mdmirror --markdown-mirror-interval 30 # continuous sync every 30s\n"
    "  nuvrel mdmirror /tmp/mdmirror -p 13100                     # specify MCP server port";

// Leaves by exception rather than by exit(), so the destructors of the syncer and the link still
// run on the way out.
[[noreturn]] void fail_with(const CommandDeps& deps, std::string_view message) {
  print_error_line(deps, message);
  throw CliExit{1};
}

/// Until Ctrl-C: in a process of its own that ends it; in the shell it
/// ends the loop, and the shell reads its next line.
void run_continuous(const CommandDeps& deps, mirror::FileSyncer& syncer, mirror::BrowserLink& link,
                    std::int64_t interval) {
  const bool quiet = deps.global.quiet;
  if (!quiet) {
    print(deps, fmt::format("Continuous mirror to {} (every {}s). Press Ctrl+C to stop.\n", syncer.dir(), interval));
    std::fflush(deps.out);
  }
  auto first = mirror::run_mirror_cycle(syncer, link);
  if (base::interrupted()) return;
  if (first && !quiet) base::log().printf("[mdmirror] Initial sync complete: {} workspace(s)", *first);
  mirror::run_mirror_loop(syncer, link, std::chrono::seconds(interval), [](const base::Result<int>& cycle) {
    if (cycle) mirror::verbose_log("[mdmirror] Sync cycle complete: {} workspace(s)", *cycle);
  });
}

void run_mdmirror(const CommandDeps& deps, const MdmirrorOptions& opts, const Words& args) {
  base::log().set_verbose(deps.global.verbose);
  auto dir = base::files::absolute_path(args.front());
  if (!dir) fail_with(deps, "Invalid directory path: " + dir.error().message);
  mirror::FileSyncer syncer(*dir, opts.force_directory);
  if (auto ok = syncer.init_dir(); !ok) fail_with(deps, "Failed to initialize directory: " + ok.error().message);
  syncer.scan_existing_files();

  mirror::HttpLink link(deps.global.port);
  if (opts.interval > 0) return run_continuous(deps, syncer, link, opts.interval);
  auto synced = mirror::run_mirror_cycle(syncer, link);
  // Stopped with Ctrl-C in the shell, which has shown it: no other word.
  if (!synced && base::interrupted()) throw CliExit{1};
  if (!synced) fail_with(deps, "Failed to discover workspaces");
  if (!deps.global.quiet) print(deps, fmt::format("Mirror complete. {} workspace(s) synced to {}\n", *synced, *dir));
}

}  // namespace

void register_mdmirror_commands(Command& root, CommandDeps& deps) {
  auto& opts = root.own<MdmirrorOptions>();
  Command& cmd = root.add({
      .use = "mdmirror [path]",
      .short_help = "Mirror workspace markdown files to a local directory",
      .long_help = k_long_help,
      .args = PositionalRule::exactly(1),
      .action = [&deps, &opts](const Words& args) { run_mdmirror(deps, opts, args); },
  });
  cmd.flag("--force-directory", opts.force_directory, "Allow mirroring to a non-empty directory without .nuvrel/");
  cmd.option("--markdown-mirror-interval", opts.interval, "Interval in seconds for continuous sync (0 = one-shot)");
}

}  // namespace nuvrel::cli
