#pragma once

#include "cli/command.h"

#include <string>

namespace nuvrel::shell {

/// The text the shell's own `help` prints: how to use the shell, its
/// built-in words and every visible command (except mcp and completion) in
/// name order with its aliases and short help.
std::string help_listing(const cli::Command& root);

}  // namespace nuvrel::shell
