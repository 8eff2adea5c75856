#pragma once

#include <string>

namespace nuvrel::cli {

class Command;

/// The help of a command: its long help (else its short help), a blank line,
/// then its usage. With `styled`, headings and command names are rendered in
/// the program's text styles (which are plain without a colour terminal).
std::string render_help(const Command& cmd, bool styled);

/// Usage lines, aliases, subcommands with their short help, the command's
/// flags and the global flags it accepts, each block followed by a blank line.
std::string render_usage(const Command& cmd, bool styled);

}  // namespace nuvrel::cli
