/*
 * Declares the command-line options that fill two plain records, one for global settings and one
 * for hub start-up. Each option points at a record's field and takes its default from there, so a
 * record must outlive the command and still hold its defaults when bound.
 */
#include "cli/options.h"

#include "cli/command.h"

namespace nuvrel::cli {

namespace {

/// Ports are 16 bits; 0 lets the hub's listeners take any free port.
constexpr std::int64_t k_max_port = 65535;

}  // namespace

void bind_global_options(Command& root, GlobalOptions& o) {
  // Persistent, like the rest of this group, so subcommands accept it too. The range refuses 65536
  // or -1 during parsing.
  root.option("-p,--port", o.port, "MCP Server port").persistent().range(0, k_max_port);
  root.flag("-v,--verbose", o.verbose, "Verbose output").persistent();
  root.flag("--json", o.json, "Output raw JSON").persistent();
  root.flag("-q,--quiet", o.quiet, "Suppress decorative output").persistent();
  root.flag("--no-color", o.no_color, "Disable terminal colors").persistent();
  root.option("-w,--workspace", o.workspace, "Workspace GUID or name").persistent();
  root.option("-c,--collection", o.collection, "Collection GUID or name").persistent();
}

// Nothing here is persistent, so each command that should accept these options needs its own call;
// such calls may share one record.
void bind_hub_options(Command& cmd, HubOptions& o) {
  cmd.option("--ws-port", o.ws_port, "Port for WebSocket server (browser connection)").range(0, k_max_port);
  cmd.option("--markdown-mirror", o.markdown_mirror,
             "Mirror workspace content as markdown files to this directory (continuously updated)")
      .value_name("dir")
      .value_kind(Option::ValueKind::directory);
  cmd.option("--markdown-mirror-interval", o.markdown_mirror_interval,
             "Interval in seconds between markdown mirror updates");
  cmd.flag("--no-repl", o.no_repl, "Disable interactive REPL (run as headless daemon)");
  cmd.flag("--force-directory", o.force_directory,
           "Allow mirroring to a non-empty directory without .nuvrel/");
  // Binding to a vector makes the option repeatable: each use adds one origin to the list.
  cmd.option(
         "--allowed-origin", o.allowed_origins,
         "Allow browser requests from this origin (repeatable; default: the web app's and loopback origins)")
      .value_name("origin");
}

}  // namespace nuvrel::cli
