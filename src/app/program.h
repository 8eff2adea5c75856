#pragma once

#include "cli/command.h"
#include "hub/settings.h"
#include "shell/settings.h"

namespace nuvrel::app {

/// The timings and limits of the whole process; tests shorten them.
struct ProgramSettings {
  hub::HubSettings hub;
  shell::ShellSettings shell;
};

/// The program after its name: `args` run through the command tree. A
/// client command returns its exit status. When the words start the hub,
/// the hub process takes the console once the tree has returned (the
/// interactive shell, or a wait for ever with --no-repl) and this ends the
/// process itself.
int run_program(const cli::Words& args, const ProgramSettings& settings = {});

}  // namespace nuvrel::app
