#include "cli/commands.h"

namespace nuvrel::cli {

void register_mcp_commands(Command& root, CommandDeps& deps) {
  Command& mcp = root.add({
      .use = "mcp",
      .short_help = "Start the MCP server (default)",
      .long_help = "Start the MCP HTTP server and WebSocket server for browser connections. "
                   "This is the default command when no subcommand is specified.",
      .action = [&deps](const Words&) { deps.start_hub(); },
  });
  // The same variables as the root's, so either spelling configures the hub.
  bind_hub_options(mcp, deps.hub);
}

}  // namespace nuvrel::cli
