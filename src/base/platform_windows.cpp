#include "base/platform.h"

#include "base/error_text.h"
#include "base/wake_pipe.h"
#include "base/wide_text_windows.h"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace nuvrel::base::platform {

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

/// Drops the last UTF-8 character of `line` (erase key).
void erase_last(std::string& line) {
  while (!line.empty()) {
    const auto c = static_cast<unsigned char>(line.back());
    line.pop_back();
    if ((c & 0xC0) != 0x80) return;
  }
}

/// Puts a console's input mode back however the read ends.
class ModeGuard {
 public:
  ModeGuard(HANDLE h, DWORD mode) : m_h(h), m_mode(mode) {}
  ~ModeGuard() { ::SetConsoleMode(m_h, m_mode); }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;

 private:
  HANDLE m_h;
  DWORD m_mode;
};

/// Reads keys one by one until Enter, without echo; Ctrl-C cancels.
Result<std::string> read_console_line(HANDLE in) {
  std::wstring line;
  for (;;) {
    wchar_t c = 0;
    DWORD got = 0;
    if (!::ReadConsoleW(in, &c, 1, &got, nullptr)) return fail("read password: " + windows::last_error_text());
    if (got == 0) continue;
    if (c == L'\r' || c == L'\n') return windows::narrow(line);
    if (c == 0x03) return fail("password entry cancelled");
    if (c == 0x1A && line.empty()) return fail("read password: end of input");
    if (c == 0x08 || c == 0x7F) {
      std::string narrow = windows::narrow(line);
      erase_last(narrow);
      line = windows::widen(narrow);
    } else if (c == 0x15) {
      line.clear();
    } else {
      line += c;
    }
  }
}

int g_signal_fd = -1;

/// Buffer of a standard stream on a console: larger than what most commands
/// print at once, so that a character is seldom split between two writes.
constexpr std::size_t k_console_buffer = 64 * 1024;

BOOL WINAPI forward_control(DWORD type) {
  unsigned char byte = 0;
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) byte = static_cast<unsigned char>(ShellSignal::interrupt);
  if (type == CTRL_CLOSE_EVENT) byte = static_cast<unsigned char>(ShellSignal::hang_up);
  if (type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) byte = static_cast<unsigned char>(ShellSignal::terminate);
  if (byte == 0 || g_signal_fd < 0) return FALSE;
  static_cast<void>(notify_wake_fd(g_signal_fd, byte));
  return TRUE;
}

/// The executable name of process `pid`, lower-cased; empty when unknown.
std::wstring process_name(DWORD pid, DWORD* parent) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::wstring name;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != pid) continue;
    name = entry.szExeFile;
    if (parent) *parent = entry.th32ParentProcessID;
    break;
  }
  ::CloseHandle(snapshot);
  for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

/// Whether the C runtime's descriptor `fd` leads somewhere (a file, a pipe, a
/// console). Started without a console and without redirection, a process
/// has nothing behind 0, 1 and 2, and attaching a console later gives the
/// system's standard handles a console but leaves the descriptors empty.
bool leads_somewhere(int fd) {
  const auto handle = ::_get_osfhandle(fd);
  // -2: the runtime's mark for a standard stream without a handle.
  if (handle == -1 || handle == -2 || handle == 0) return false;
  return ::GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_UNKNOWN;
}

#ifdef _UCRT
#error "reopen() copies msvcrt's FILE; the universal C runtime's FILE is opaque"
#endif

/// Makes standard stream `fd` (its descriptor, its FILE and the system's
/// standard handle) refer to the console device `device`.
void reopen(int fd, const wchar_t* device, DWORD std_handle, std::FILE* stream, const char* mode) {
  HANDLE console = ::CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  const int opened = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(console), fd == 0 ? _O_TEXT : _O_BINARY);
  if (opened < 0) {
    ::CloseHandle(console);
    return;
  }
  if (opened != fd) {
    const bool moved = ::_dup2(opened, fd) == 0;
    ::_close(opened);
    if (!moved) return;
  }
  ::SetStdHandle(std_handle, handle_of(fd));
  // The standard FILE of a stream that had no handle at start names no
  // descriptor, and freopen refuses such a FILE in some runtimes (Wine's):
  // it takes over a FILE opened on the descriptor instead, the way
  // Microsoft's own notes bind a console allocated later.
  if (::_fileno(stream) == fd) return;
  if (std::FILE* fresh = ::_fdopen(fd, mode)) *stream = *fresh;
}

}  // namespace

Result<std::string> user_config_dir() {
  const wchar_t* appdata = ::_wgetenv(L"APPDATA");
  if (appdata == nullptr || *appdata == L'\0') return fail("%AppData% is not defined");
  return windows::narrow(appdata);
}

bool is_terminal(int fd) { return is_console(handle_of(fd)); }

Result<std::string> read_password(int fd, std::FILE* out, std::string_view prompt) {
  HANDLE in = handle_of(fd);
  DWORD saved = 0;
  if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &saved)) {
    return fail("cannot read a password: standard input is not a terminal");
  }
  Result<std::string> line;
  {
    ModeGuard restore(in, saved);
    const DWORD quiet = saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    if (!::SetConsoleMode(in, quiet)) return fail("cannot switch off echo: " + windows::last_error_text());
    std::fwrite(prompt.data(), 1, prompt.size(), out);
    std::fflush(out);
    line = read_console_line(in);
  }
  std::fputc('\n', out);
  std::fflush(out);
  return line;
}

Result<std::string> read_password(std::string_view prompt) { return read_password(0, stdout, prompt); }

Result<SavedTerminal> SavedTerminal::save(int fd) {
  auto mode = std::make_shared<DWORD>(0);
  if (!::GetConsoleMode(handle_of(fd), mode.get())) return fail("GetConsoleMode: " + windows::last_error_text());
  SavedTerminal saved;
  saved.m_fd = fd;
  saved.m_mode = std::move(mode);
  return saved;
}

void SavedTerminal::restore() const {
  if (!m_mode) return;
  ::SetConsoleMode(handle_of(m_fd), *static_cast<const DWORD*>(m_mode.get()));
  static constexpr char k_reset[] = "\x1b[?2004l\x1b[?25h";
  (void)::_write(1, k_reset, sizeof k_reset - 1);
}

void advise_huge_pages(void*, std::size_t) {}

Status forward_shell_signals(int fd) {
  g_signal_fd = fd;
  if (!::SetConsoleCtrlHandler(forward_control, TRUE)) return fail("SetConsoleCtrlHandler: " + windows::last_error_text());
  return {};
}

// Windows consoles have no job control: Ctrl-Z is an ordinary key there.
void stop_process() {}

void die_of(ShellSignal signal) {
  // What a console process ended by Ctrl-C reports.
  constexpr unsigned k_ctrl_c_exit = 0xC000013A;
  ::ExitProcess(signal == ShellSignal::interrupt ? k_ctrl_c_exit : 128 + static_cast<unsigned>(signal));
}

void setup_console() {
  // A process started without a console (from a GUI program) borrows its
  // parent's or gets its own; one that has a console already keeps it.
  // Only the streams that lead nowhere are bound to the console: output
  // redirected to a file or a pipe stays there.
  const bool bind_in = !leads_somewhere(0);
  const bool bind_out = !leads_somewhere(1);
  const bool bind_err = !leads_somewhere(2);
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) ::AllocConsole();
  if (bind_in) reopen(0, L"CONIN$", STD_INPUT_HANDLE, stdin, "r");
  if (bind_out) reopen(1, L"CONOUT$", STD_OUTPUT_HANDLE, stdout, "w");
  if (bind_err) reopen(2, L"CONOUT$", STD_ERROR_HANDLE, stderr, "w");
  // Output as on Linux, byte for byte: "\n" stays one byte (the console
  // ends a line on it all the same), and escape sequences draw colours.
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    if (!::GetConsoleMode(h, &mode)) continue;
    ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    // Unbuffered, the runtime hands a short write to the console byte by
    // byte, and a console may decode each byte of a UTF-8 character alone
    // (Wine's does, and Windows before 10's later releases). Buffered, a
    // write reaches it whole when the program flushes, which it does
    // wherever output must show at once, as for a pipe on Linux.
    std::setvbuf(which == STD_OUTPUT_HANDLE ? stdout : stderr, nullptr, _IOFBF, k_console_buffer);
  }
  // The console's code page for what the program reads and writes: UTF-8.
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(windows::narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

TerminalColours terminal_colours(int fd) {
  // setup_console() asked for virtual-terminal mode; a console that refused
  // it (older than Windows 10) would print the escape sequences as text.
  DWORD mode = 0;
  if (!::GetConsoleMode(handle_of(fd), &mode)) return TerminalColours::none;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ? TerminalColours::true_colour : TerminalColours::none;
}

bool started_from_desktop_shell() {
  DWORD parent = 0;
  process_name(::GetCurrentProcessId(), &parent);
  return parent != 0 && process_name(parent, nullptr) == L"explorer.exe";
}

std::uint64_t raise_open_file_limit() { return 0; }

std::tm local_time(std::time_t t) {
  std::tm out{};
  ::localtime_s(&out, &t);
  return out;
}

std::tm utc_time(std::time_t t) {
  std::tm out{};
  ::gmtime_s(&out, &t);
  return out;
}

void map_large_allocations(std::size_t) {}

std::string errno_text(int error) {
  // Linux's words for what the C runtime has no text for.
  switch (error) {
    case ECANCELED: return "Operation canceled";
    case ECONNREFUSED: return "Connection refused";
    case ECONNRESET: return "Connection reset by peer";
    case ECONNABORTED: return "Software caused connection abort";
    case ETIMEDOUT: return "Connection timed out";
    case EADDRINUSE: return "Address already in use";
    case EADDRNOTAVAIL: return "Cannot assign requested address";
    case ENETUNREACH: return "Network is unreachable";
    case EHOSTUNREACH: return "No route to host";
    case ENOTCONN: return "Transport endpoint is not connected";
    case EWOULDBLOCK: return "Resource temporarily unavailable";
    case EMSGSIZE: return "Message too long";
    case ELOOP: return "Too many levels of symbolic links";
    case ENOTEMPTY: return "Directory not empty";
    case ENAMETOOLONG: return "File name too long";
    default: return std::strerror(error);
  }
}

std::string system_reason(int code) {
  windows::set_errno_from(static_cast<unsigned long>(code));
  // Codes without a counterpart keep the system's own words.
  if (errno == EIO && code != ERROR_IO_DEVICE) {
    ::SetLastError(static_cast<DWORD>(code));
    return windows::last_error_text();
  }
  return errno_text(errno);
}

void block_forever() {
  for (;;) ::Sleep(INFINITE);
}

Status prepare_listener(NativeSocket socket) {
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
    return fail(lower_case_reason(system_reason(::WSAGetLastError())));
  }
  return {};
}

void shutdown_socket(NativeSocket socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace nuvrel::base::platform
