#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuvrel::cli {

class Command;

/// The options every command accepts, one process-wide record bound to the
/// root command.
struct GlobalOptions {
  /// 0 to 65535, as the command line checks; 0 lets the hub take any free
  /// port (clients cannot reach it).
  std::int64_t port = 13100;
  bool verbose = false;
  bool json = false;
  bool quiet = false;
  bool no_color = false;
  std::string workspace;
  std::string collection;
};

/// The options of hub start-up, bound to both the root command and `mcp`.
struct HubOptions {
  /// 0 to 65535, as --port.
  std::int64_t ws_port = 13101;
  std::string markdown_mirror;
  std::int64_t markdown_mirror_interval = 30;
  bool no_repl = false;
  bool force_directory = false;
  /// Browser origins allowed on the hub; empty means the hub's built-in
  /// list (the web app's own origins and loopback).
  std::vector<std::string> allowed_origins;
};

/// Registers the global options on the root as persistent options.
void bind_global_options(Command& root, GlobalOptions& options);

/// Registers the hub options as local options of `cmd`.
void bind_hub_options(Command& cmd, HubOptions& options);

}  // namespace nuvrel::cli
