#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

/// Everything that differs by operating system. We build and test on Linux;
/// the Windows-only console steps are no-ops here.
namespace nuvrel::base::platform {

/// The user's configuration directory: $XDG_CONFIG_HOME, else $HOME/.config
/// (on Windows the folder named by AppData). Fails when neither is set.
Result<std::string> user_config_dir();

/// Whether the file descriptor is a terminal (false when it cannot be told).
bool is_terminal(int fd);

/// Reads one line from the console without echo, after writing `prompt` to
/// standard error. Fails when standard input is not a console.
Result<std::string> read_password(std::string_view prompt);

/// Windows: attach to (or allocate) a console and rebind the standard
/// streams. Silent; a no-op elsewhere.
void setup_console();

/// Windows: whether the desktop shell started the process (double-click).
/// Always false elsewhere.
bool started_from_desktop_shell();

}  // namespace nuvrel::base::platform
