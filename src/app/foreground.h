#pragma once

#include "cli/command_tree.h"
#include "cli/commands.h"
#include "hub/hub.h"
#include "shell/settings.h"

#include <functional>
#include <memory>

namespace nuvrel::app {

/// What owns the console once the hub serves: the interactive shell, or a
/// wait for ever. Runs after the command tree has returned, since the shell
/// runs the tree again for every line.
class Foreground {
 public:
  virtual ~Foreground() = default;
  /// Runs until the process is to end; returns its exit status.
  virtual int run() = 0;
  /// Puts the console back as it was found (any thread; on every way out).
  virtual void restore_console() const {}
};

/// --no-repl: the hub serves until the process is killed.
std::unique_ptr<Foreground> block_forever(hub::Hub& hub);

/// The interactive shell over the tree that started the hub.
std::unique_ptr<Foreground> interactive_shell(hub::Hub& hub, cli::CommandTree& tree, cli::CommandDeps& deps,
                                              const shell::ShellSettings& settings);

}  // namespace nuvrel::app
