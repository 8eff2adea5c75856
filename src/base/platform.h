#pragma once

#include "base/result.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Everything that differs by operating system, but for file work
/// (base/files) and loading libraries (base/shared_library): one
/// implementation for POSIX systems (platform_posix.cpp), one for Windows
/// (platform_windows.cpp). Text crosses this interface as UTF-8.
namespace nuvrel::base {
class WakePipe;
}

namespace nuvrel::base::platform {

/// The user's configuration directory: $XDG_CONFIG_HOME when it is an
/// absolute path, else $HOME/.config (on Windows the folder named by
/// AppData). Fails when neither gives a directory.
Result<std::string> user_config_dir();

/// Whether the file descriptor is a terminal (false when it cannot be told).
bool is_terminal(int fd);

/// Writes `prompt` unchanged to standard output, reads one line from the
/// console (standard input) without echo, then ends the prompt's line (the
/// Enter key was not echoed). The line's bytes, without the line ending, are
/// the password. Fails when standard input is not a console, and when the
/// user cancels with the interrupt key (signals are held off meanwhile, so
/// the terminal is never left without echo).
Result<std::string> read_password(std::string_view prompt);

/// The same on a given terminal descriptor and output stream (tests use a
/// pseudo-terminal).
Result<std::string> read_password(int fd, std::FILE* out, std::string_view prompt);

/// A terminal's settings, saved to be put back on every way out of the
/// interactive shell (its line editor changes them while a line is typed).
class SavedTerminal {
 public:
  /// Fails when `fd` is not a terminal.
  static Result<SavedTerminal> save(int fd);
  /// Puts the settings back; also shows the cursor and ends bracketed paste,
  /// which the editor or an interrupted animation may have left on.
  void restore() const;

 private:
  int m_fd = -1;
  std::shared_ptr<const void> m_mode;
};

/// Asks the system to back the whole huge pages inside [data, data + size)
/// with huge pages, so that filling a large buffer takes a few page faults
/// instead of one per 4 KiB. Call it before the bytes are first written;
/// pages already touched stay as they are. A no-op where not supported.
void advise_huge_pages(void* data, std::size_t size);

/// The signals the interactive shell handles itself: Ctrl-C, the requests
/// to end, Ctrl-Z, the continue after it, and a change of the terminal's size.
enum class ShellSignal : unsigned char {
  interrupt = 1,
  terminate = 2,
  hang_up = 3,
  suspend = 4,
  resume = 5,
  resize = 6,
};

/// From now on Ctrl-C (SIGINT), SIGTERM, SIGHUP, Ctrl-Z (SIGTSTP), SIGCONT
/// and SIGWINCH write one byte, their ShellSignal, to `fd` instead of taking
/// their default action.
Status forward_shell_signals(int fd);

/// Stops the process as Ctrl-Z does by default, once the caller has put the
/// terminal back; returns when the process is continued (`fg`), or at once
/// where no job control could continue it (the system then refuses the stop).
void stop_process();

/// Ends the process as `signal` would have by default.
[[noreturn]] void die_of(ShellSignal signal);

/// Windows: attach to (or allocate) a console and rebind the standard
/// streams that lead nowhere; standard output and error write their bytes
/// unchanged (no "\r\n" for "\n") and the console draws escape sequences.
/// Silent; a no-op elsewhere.
void setup_console();

/// The program's command line as UTF-8 words, its name first: `argv` on
/// POSIX systems; on Windows the wide command line, since `argv` holds the
/// ANSI code page there and loses every other character.
std::vector<std::string> command_line_arguments(int argc, char** argv);

/// What the terminal on a descriptor makes of colour escape sequences.
enum class TerminalColours : unsigned char {
  /// Not a terminal, or a console that would show them as text (a Windows
  /// console without virtual-terminal mode).
  none,
  /// A terminal whose environment (COLORTERM, TERM) tells which colours.
  by_environment,
  /// A Windows console in virtual-terminal mode: 24-bit colours.
  true_colour,
};

/// What the terminal on `fd` makes of colour escape sequences.
TerminalColours terminal_colours(int fd);

/// Raises the soft limit on open files to the hard limit, so that a
/// server's many connections are not refused for descriptors long before
/// memory runs short. Best effort: the limits stay as they were when the
/// system refuses. Returns the soft limit in force afterwards (0 when it
/// cannot be told; on Windows, where there is no such limit, also 0).
std::uint64_t raise_open_file_limit();

/// Windows: whether the desktop shell started the process (double-click).
/// Always false elsewhere.
bool started_from_desktop_shell();

/// The calendar time of `t` in the local time zone, and in UTC.
std::tm local_time(std::time_t t);
std::tm utc_time(std::time_t t);

/// Allocations of at least `bytes` get mappings of their own, which go back
/// to the system when freed instead of leaving the heap as large as the
/// largest one. A no-op where the allocator has no such setting.
void map_large_allocations(std::size_t bytes);

/// A connected socket as the system names it (a descriptor; a SOCKET on
/// Windows).
using NativeSocket = std::intptr_t;

/// Reads one byte from `fd`, waiting for it: the byte, or -1 at the end of
/// input or on failure.
int read_byte(int fd);

/// Waits until `fd` (a terminal, console or pipe) can be read or the
/// wake-up pipe `wake` has bytes, in one wait on both: 0 for `fd`, 1 for
/// `wake`, -1 on failure. A file, or a pipe whose writer has gone, counts
/// as readable at once: the read tells what it holds.
int wait_readable(int fd, const WakePipe& wake);

/// Whether the pipe `fd` has bytes waiting, without waiting.
bool has_bytes(int fd);

/// What a descriptor leads to, for readers that must never wait for typing.
enum class StreamKind : unsigned char {
  terminal,  ///< a terminal or console
  device,    ///< another character device (/dev/null; NUL on Windows)
  data,      ///< a pipe, a socket or a file
  unknown,   ///< closed, or it cannot be told
};
StreamKind stream_kind(int fd);

/// Reads up to `size` bytes from `fd`, waiting for the first of them: the
/// count, or 0 at the end of input (a pipe whose writer has gone included).
/// The bytes arrive as sent: Windows' line-ending and Ctrl-Z translation of
/// text-mode descriptors never applies. Fails with the system's reason.
Result<std::size_t> read_some(int fd, char* data, std::size_t size);

/// The system's reason for error `code` of its own error category (errno
/// values on POSIX systems; Win32 and Winsock codes on Windows, worded as
/// Linux words the matching errno so that messages read the same
/// everywhere).
std::string system_reason(int code);

/// The reason for the C errno value `error` (Windows' C runtime knows no
/// text for the network errors: they are worded as on Linux).
std::string errno_text(int error);

/// Blocks the calling thread for good (the hub serves on other threads).
[[noreturn]] void block_forever();

/// Sets what a listening socket needs before its bind: on POSIX systems
/// SO_REUSEADDR, so that a restarted hub gets its ports back at once past the
/// last one's closing connections, while a port that another program listens
/// on stays refused; on Windows SO_EXCLUSIVEADDRUSE instead, since
/// SO_REUSEADDR there lets a second program bind a port already in use.
Status prepare_listener(NativeSocket socket);

/// Shuts both directions of `socket` down, so that whatever waits on it
/// wakes; it is closed by its owner.
void shutdown_socket(NativeSocket socket);

}  // namespace nuvrel::base::platform
