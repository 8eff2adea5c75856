#include "base/platform.h"

#include "base/error_text.h"
#include "base/wake_pipe.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>

// Reading standard input and the wake-up pipes on Windows: through the
// handles themselves, which is also what lets a wait take in both at once.
namespace nuvrel::base::platform {

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

int read_byte(int fd) {
  unsigned char byte = 0;
  return ::_read(fd, &byte, 1) == 1 ? byte : -1;
}

bool has_bytes(int fd) {
  DWORD available = 0;
  return ::PeekNamedPipe(handle_of(fd), nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

namespace {

enum class Readiness { input, woken, failed };

/// Whether the console's next input records hold a character that a read
/// returns. Records a read skips (key releases, the mouse, focus, a new
/// size) also signal the handle: they are taken out, or the wait would
/// return at once for ever.
bool console_has_characters(HANDLE in) {
  INPUT_RECORD records[64];
  DWORD count = 0;
  if (!::PeekConsoleInputW(in, records, 64, &count)) return true;  // the read tells
  DWORD skipped = 0;
  for (; skipped < count; ++skipped) {
    const auto& r = records[skipped];
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.uChar.UnicodeChar != 0) break;
  }
  if (skipped > 0) ::ReadConsoleInputW(in, records, skipped, &skipped);
  return skipped < count;
}

/// A console handle is signalled while its input buffer holds records.
Readiness wait_console(HANDLE in, HANDLE woken) {
  const HANDLE handles[2] = {woken, in};
  for (;;) {
    const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) return Readiness::woken;
    if (r != WAIT_OBJECT_0 + 1) return Readiness::failed;
    if (console_has_characters(in)) return Readiness::input;
  }
}

/// Sits in a read of no bytes, which returns once the pipe holds bytes or
/// its writer has gone, and takes nothing out of it.
DWORD WINAPI read_nothing(void* pipe) {
  char none = 0;
  DWORD got = 0;
  ::ReadFile(static_cast<HANDLE>(pipe), &none, 0, &got, nullptr);
  return 0;
}

/// An anonymous pipe cannot be waited on, nor read without waiting: a
/// helper thread waits in a read of no bytes instead, and the wait is on
/// that thread and the wake-up event.
Readiness wait_pipe(HANDLE in, HANDLE woken) {
  DWORD available = 0;
  // A closed pipe (its end of input), a socket: the read tells.
  if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0) return Readiness::input;
  HANDLE reader = ::CreateThread(nullptr, 64 * 1024, read_nothing, in, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (reader == nullptr) return Readiness::failed;
  const HANDLE handles[2] = {woken, reader};
  const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  // A synchronous handle serves one read at a time: the helper's must be
  // over before anybody reads. It may not have begun its read when the
  // cancel comes, so the cancel is repeated until the thread has ended.
  while (::WaitForSingleObject(reader, 0) == WAIT_TIMEOUT) {
    ::CancelSynchronousIo(reader);
    ::WaitForSingleObject(reader, 1);
  }
  ::CloseHandle(reader);
  if (r == WAIT_OBJECT_0) return Readiness::woken;
  return r == WAIT_OBJECT_0 + 1 ? Readiness::input : Readiness::failed;
}

}  // namespace

StreamKind stream_kind(int fd) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return StreamKind::unknown;
  if (is_terminal(fd)) return StreamKind::terminal;
  switch (::GetFileType(h)) {
    case FILE_TYPE_CHAR: return StreamKind::device;
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE: return StreamKind::data;
    default: return StreamKind::unknown;
  }
}

Result<std::size_t> read_some(int fd, char* data, std::size_t size) {
  // The handle itself, not the C runtime's text mode, which would turn
  // "\r\n" into "\n" and end the input at the first Ctrl-Z byte.
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return fail(errno_reason(EBADF));
  DWORD got = 0;
  if (!::ReadFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &got, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer of the pipe has closed its end.
    if (error == ERROR_BROKEN_PIPE) return 0;
    return fail(lower_case_reason(system_reason(static_cast<int>(error))));
  }
  // Ctrl-Z at the start of a typed line is how a console ends its input.
  if (got > 0 && data[0] == 0x1A && is_terminal(fd)) return 0;
  return got;
}

int wait_readable(int fd, const WakePipe& wake) {
  HANDLE in = handle_of(fd);
  HANDLE woken = static_cast<HANDLE>(wake.event());
  for (;;) {
    // The event may be set for bytes an earlier wait has seen already, or
    // reset for bytes that wait: only the pipe itself tells.
    if (has_bytes(wake.read_end())) return 1;
    Readiness ready = Readiness::input;
    if (is_terminal(fd)) {
      ready = wait_console(in, woken);
    } else if (::GetFileType(in) == FILE_TYPE_PIPE) {
      ready = wait_pipe(in, woken);
    }
    if (ready == Readiness::failed) return -1;
    if (ready == Readiness::input) return 0;
  }
}

}  // namespace nuvrel::base::platform
