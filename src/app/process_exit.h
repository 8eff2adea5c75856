#pragma once

#include <functional>

/// The ways out of the hub process, in one place.
namespace nuvrel::app {

/// Called on the way out to put the console back (the shell's terminal
/// mode); set once before it can be needed.
void on_process_exit(std::function<void()> restore_console);

/// Ends the hub process with `status`, without unwinding: its tasks are
/// still suspended on the io_context and there is no orderly stop to wait
/// for. Standard output and error are flushed and the console restored.
[[noreturn]] void end_process(int status);

}  // namespace nuvrel::app
