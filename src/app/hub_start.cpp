#include "app/hub_start.h"

#include "app/hub_mirror.h"
#include "app/process_exit.h"
#include "base/files.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/version.h"
#include "term/banner.h"
#include "term/style.h"

#include <algorithm>
#include <cstdio>
#include <string>


namespace nuvrel::app {

namespace {

using base::log;

void out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void print_info(const hub::Hub& hub, const StartOptions& options) {
  auto& s = term::styles();
  out("");
  out(s.label("  MCP server  ") + s.value("http://127.0.0.1:" + std::to_string(hub.mcp_port())));
  out(s.hint("  Internal WebSocket  ws://127.0.0.1:" + std::to_string(hub.ws_port()) + "/ws"));
  if (const auto* mirror = hub.markdown_mirror()) {
    out(s.label("  Markdown    ") +
        s.value(mirror->dir() + " (every " + std::to_string(options.markdown_mirror_interval) + "s)"));
    out(s.hint("  Markdown mirror includes file attachments and images in the files/ subdirectory."));
  }
  out("");
}

void print_running() {
  auto& s = term::styles();
  out(s.value("  MCP server is running.") + " AI agents and MCP clients can now connect.");
  out(s.hint("  The MCP will stay active until you exit/close this utility."));
  out(s.hint("  You can type commands here, or use the CLI from another terminal."));
  out(s.hint("  Type 'help' for a list of commands."));
  out("");
  std::fflush(stdout);
}

/// The markdown mirror's directory, made ready before any port is bound:
/// null when none was asked for, or the error to end start-up with.
base::Result<std::unique_ptr<mirror::FileSyncer>> prepare_mirror(const StartOptions& options) {
  if (options.markdown_mirror.empty()) return nullptr;
  // The schedule needs a period; any integer parses, so refuse the rest here.
  if (options.markdown_mirror_interval <= 0) {
    return base::fail("Invalid --markdown-mirror-interval " + std::to_string(options.markdown_mirror_interval) +
                      ": the interval must be a positive number of seconds");
  }
  auto dir = base::files::absolute_path(options.markdown_mirror);
  if (!dir) return base::fail("Invalid sync directory path: " + dir.error().message);
  auto syncer = std::make_unique<mirror::FileSyncer>(std::move(*dir), options.force_directory);
  if (auto ready = syncer->init_dir(); !ready) {
    return base::fail("Failed to initialize sync directory: " + ready.error().message);
  }
  syncer->scan_existing_files();
  return syncer;
}

/// Binds both listeners, or logs the fatal error and returns false.
bool bind(hub::Hub& hub) {
  if (auto status = hub.listen(); !status) {
    log().write(status.error().message);
    return false;
  }
  return true;
}

}  // namespace

void tune_hub_process() {
  // Attachments pass through as buffers of tens of megabytes. Served from
  // their own mappings, they go back to the system when freed instead of
  // leaving a heap that stays as large as the largest transfer.
  base::platform::map_large_allocations(1 << 20);
  // Each connection holds a descriptor: idle clients must not be the first
  // thing to run out.
  base::platform::raise_open_file_limit();
}

namespace {

/// A listener that fails for good ends the process, as start-up errors do.
void end_process_on_fatal(hub::Hub& hub) {
  hub.set_fatal_handler([](const std::string& message) {
    log().write(message);
    end_process(1);
  });
}

}  // namespace

HubProcess::HubProcess(std::unique_ptr<hub::Hub> hub, std::unique_ptr<HubMirror> mirror)
    : m_hub(std::move(hub)), m_mirror(std::move(mirror)) {}

HubProcess::~HubProcess() {
  // The schedule starts nothing new; the hub's stop fails the calls of a
  // run in progress, which then ends quickly and is waited for.
  if (m_mirror) m_mirror->request_stop();
  m_hub->stop();
  m_mirror.reset();
}

std::unique_ptr<HubProcess> start_hub(const StartOptions& options) {
  log().set_verbose(options.verbose);

  auto origins = hub::OriginPolicy::parse(options.settings.allowed_origins);
  if (!origins) {
    log().write(origins.error().message);
    return nullptr;
  }
  auto syncer = prepare_mirror(options);
  if (!syncer) {
    log().write(syncer.error().message);
    return nullptr;
  }

  hub::HubSettings settings = options.settings;
  settings.mcp_port = options.mcp_port;
  settings.ws_port = options.ws_port;
  auto hub = std::make_unique<hub::Hub>(settings, std::move(*origins));
  std::unique_ptr<HubMirror> mirror;
  if (*syncer) {
    // Any period beyond a few years is "never" in practice; the cap keeps
    // the schedule's time arithmetic far from overflow.
    constexpr std::int64_t k_max_interval = std::int64_t{10} * 365 * 24 * 3600;
    mirror::ScheduleSettings schedule{
        settings.first_sync_delay, std::chrono::seconds(std::min(options.markdown_mirror_interval, k_max_interval))};
    mirror = std::make_unique<HubMirror>(*hub, std::move(*syncer), schedule);
    hub->set_markdown_mirror(mirror.get());
  }
  end_process_on_fatal(*hub);
  if (!bind(*hub)) return nullptr;
  tune_hub_process();
  hub->start();

  if (!options.quiet) print_info(*hub, options);
  std::fflush(stdout);
  term::print_banner(base::version_string(), options.quiet);
  print_running();
  log().write("Waiting for browser clients to connect...");
  return std::make_unique<HubProcess>(std::move(hub), std::move(mirror));
}

}  // namespace nuvrel::app
