#pragma once

namespace nuvrel::cli {

/// Raised by a command after it has printed its own failure message. The
/// command tree's run() turns it into the process's exit code (main) or
/// drops it (the shell) without printing anything more.
struct CliExit {
  int code = 1;
};

}  // namespace nuvrel::cli
