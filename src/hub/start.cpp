/*
 * Brings the hub up in a fixed order and then hands the thread to whoever owns the console.
 * `run_mcp_server` sets up logging and limits, turns the options into an origin policy and
 * settings, and builds a `Hub` on its own stack. `bind` must succeed before `start`, and the
 * start-up text follows only then. Start-up failures go to the log and give status 1, while the
 * text for the user goes to standard output.
 */
#include "hub/start.h"

#include "base/log.h"
#include "base/log_queue.h"
#include "base/platform.h"
#include "base/version.h"
#include "hub/hub.h"
#include "term/banner.h"
#include "term/style.h"

#include <cstdio>
#include <string>

namespace nuvrel::hub {

namespace {

using base::log;

void out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

/// The port error the listener would give for a value no socket can have.
std::string port_error(std::int64_t port) {
  return "listen tcp: address " + std::to_string(port) + ": invalid port";
}

// Takes the ports from the hub, since the options may hold 0, which names no real port.
void print_info(const Hub& hub) {
  auto& s = term::styles();
  out("");
  out(s.label("  MCP server  ") + s.value("http://127.0.0.1:" + std::to_string(hub.mcp_port())));
  out(s.hint("  Internal WebSocket  ws://127.0.0.1:" + std::to_string(hub.ws_port()) + "/ws"));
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

/// Binds both listeners, or logs the fatal error and returns false.
bool bind(Hub& hub, const StartOptions& options) {
  // Checks the 64-bit option, not the narrowed setting: 65536 cast to 16 bits is 0, which `listen`
  // would take as a request for a free port.
  if (options.mcp_port < 0 || options.mcp_port > 65535) {
    log().write("MCP server error: " + port_error(options.mcp_port));
    return false;
  }
  if (options.ws_port < 0 || options.ws_port > 65535) {
    log().write("WebSocket server error: " + port_error(options.ws_port));
    return false;
  }
  if (auto status = hub.listen(); !status) {
    log().write(status.error().message);
    return false;
  }
  return true;
}

}  // namespace

int run_mcp_server(const StartOptions& options, const Foreground& foreground) {
  if (options.in_repl) {
    out(term::styles().warning("  MCP server is already running"));
    return 0;
  }
  // A stalled standard error (a paused terminal, a full pipe) must not stall
  // the io thread that logs.
  const base::ScopedLogQueue log_queue(log(), term::banner_aware_sink(stderr));
  base::platform::raise_open_file_limit();
  log().set_verbose(options.verbose);

  auto origins = OriginPolicy::parse(options.settings.allowed_origins);
  if (!origins) {
    log().write(origins.error().message);
    return 1;
  }
  if (!options.markdown_mirror.empty()) {
    log().write("--markdown-mirror is not available yet: this build of the hub has no markdown mirror");
    return 1;
  }

  // The options are const, so the ports are set in a copy, replacing those in `settings`.
  HubSettings settings = options.settings;
  settings.mcp_port = static_cast<std::uint16_t>(options.mcp_port);
  settings.ws_port = static_cast<std::uint16_t>(options.ws_port);
  // Declared after `log_queue`, so it is destroyed first and can still log through the queue while
  // it goes down.
  Hub hub(settings, std::move(*origins));
  if (!bind(hub, options)) return 1;
  hub.start();

  if (!options.quiet) print_info(hub);
  std::fflush(stdout);
  term::print_banner(base::version_string(), options.quiet);
  print_running();
  log().write("Waiting for browser clients to connect...");

  // Calling an empty `std::function` throws, so a missing foreground blocks in `join` just as
  // `no_repl` does.
  if (options.no_repl || !foreground) {
    hub.join();
    return 0;
  }
  return foreground();
}

}  // namespace nuvrel::hub
