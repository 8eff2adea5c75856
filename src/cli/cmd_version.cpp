/*
 * Registers the version command, whose action prints the version string through term::print and
 * uses nothing from CommandDeps.
 */
#include "cli/commands.h"

#include "base/version.h"
#include "term/output.h"

#include <fmt/format.h>

namespace nuvrel::cli {

void register_version_commands(Command& root, CommandDeps&) {
  root.add({
      .use = "version",
      .short_help = "Print version information",
      .action = [](const Words&) { term::print(fmt::format("Nuvrel CLI v{}\n", base::version_string())); },
  });
}

}  // namespace nuvrel::cli
