#include "base/wake_pipe.h"

#include "base/error_text.h"
#include "base/platform.h"
#include "base/wide_text_windows.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

// An anonymous pipe of the C runtime, and an event beside it for waits on
// several handles (a pipe cannot be waited on). Windows has no non-blocking
// mode for a CRT descriptor: the write end is switched to PIPE_NOWAIT (a
// full pipe refuses instead of blocking) and the read end is only read
// while it holds bytes.
namespace nuvrel::base {

bool notify_wake_fd(int fd, unsigned char byte) noexcept {
  const int saved_errno = errno;
  const bool written = ::_write(fd, &byte, 1) == 1 || errno != EBADF;
  errno = saved_errno;
  return written;
}

Result<WakePipe> WakePipe::open(Reading) {
  WakePipe pipe;
  if (::_pipe(pipe.m_fds, 4096, _O_BINARY | _O_NOINHERIT) != 0) return fail("pipe: " + errno_reason(errno));
  DWORD mode = PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(reinterpret_cast<HANDLE>(::_get_osfhandle(pipe.m_fds[1])), &mode, nullptr, nullptr)) {
    return fail("pipe: cannot make the write end non-blocking");
  }
  pipe.m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (pipe.m_event == nullptr) return fail("pipe: cannot create its event: " + windows::last_error_text());
  return pipe;
}

void WakePipe::notify(unsigned char byte) const noexcept {
  // The byte first: a waiter woken by the event finds it.
  static_cast<void>(notify_wake_fd(m_fds[1], byte));
  if (m_event != nullptr) ::SetEvent(m_event);
}

void WakePipe::close_both() noexcept {
  for (int& fd : m_fds) {
    if (fd >= 0) ::_close(fd);
    fd = -1;
  }
  if (m_event != nullptr) ::CloseHandle(m_event);
  m_event = nullptr;
}

unsigned char WakePipe::drain() const noexcept {
  unsigned char buf[256];
  unsigned char last = 0;
  while (platform::has_bytes(m_fds[0])) {
    const int n = ::_read(m_fds[0], buf, sizeof buf);
    if (n <= 0) break;
    last = buf[n - 1];
  }
  return last;
}

int WakePipe::read_byte() const noexcept { return platform::read_byte(m_fds[0]); }

}  // namespace nuvrel::base
