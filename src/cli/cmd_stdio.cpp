#include "cli/cli_exit.h"
#include "cli/commands.h"

#include "base/log.h"
#include "cli/command_steps.h"
#include "term/style.h"
#include "hub/stdio_proxy.h"

namespace nuvrel::cli {

namespace {

constexpr char k_long_help[] =
    "Start a stdio-to-HTTP proxy that reads JSON-RPC messages from stdin and\n"
    "forwards them to a running nuvrelcli MCP server over HTTP.\n"
    "\n"
    "This allows MCP clients that only support stdio transport (like Claude Desktop)\n"
    "to connect to Nuvrel. The main nuvrelcli instance must already be running.\n"
    "\n"
    "Example Claude Desktop configuration:\n"
    "\n"
    "  {\n"
    "    \"mcpServers\": {\n"
    "      \"nuvrel\": {\n"
    "        \"command\": \"/path/to/nuvrelcli\",\n"
    "        \"args\": [\"stdio\"]\n"
    "      }\n"
    "    }\n"
    "  }";

void run_stdio(const CommandDeps& deps) {
  // The proxy owns standard input and output until its client closes them:
  // the shell's console would be lost to it.
  if (deps.in_shell) {
    print(deps, term::styles().warning("  stdio runs as a separate process that an MCP client starts, not in the shell") +
                    "\n");
    return;
  }
  // Standard output carries protocol messages only; everything else is log.
  base::log().set_sink(nullptr);
  if (const int status = hub::run_stdio_proxy(deps.global.port); status != 0) throw CliExit{status};
}

}  // namespace

void register_stdio_commands(Command& root, CommandDeps& deps) {
  root.add({
      .use = "stdio",
      .short_help = "Run as stdio MCP proxy (for Claude Desktop and other stdio-only MCP clients)",
      .long_help = k_long_help,
      .action = [&deps](const Words&) { run_stdio(deps); },
  });
}

}  // namespace nuvrel::cli
