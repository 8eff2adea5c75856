/*
 * The POSIX side of the wake-up pipe, built on pipe2 and plain reads and writes. The write end is
 * made non-blocking in every case, the read end only on request, and that choice decides whether
 * drain or read_byte may be used on it.
 */
#include "base/wake_pipe.h"

#include "base/error_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace nuvrel::base {

bool notify_wake_fd(int fd, unsigned char byte) noexcept {
  // A signal handler may run between a failed call and the check of its errno, so the old value is
  // put back.
  const int saved_errno = errno;
  bool written = true;
  for (;;) {
    if (::write(fd, &byte, 1) == 1) break;
    if (errno == EINTR) continue;
    written = errno == EAGAIN || errno == EWOULDBLOCK;
    break;
  }
  errno = saved_errno;
  return written;
}

Result<WakePipe> WakePipe::open(Reading reading) {
  WakePipe pipe;
  if (::pipe2(pipe.m_fds, O_CLOEXEC) != 0) return fail("pipe: " + errno_reason(errno));
  const bool ok = ::fcntl(pipe.m_fds[1], F_SETFL, O_NONBLOCK) == 0 &&
                  (reading == Reading::blocking || ::fcntl(pipe.m_fds[0], F_SETFL, O_NONBLOCK) == 0);
  // The message is built before `pipe` is destroyed, which closes both ends.
  if (!ok) return fail("pipe: " + errno_reason(errno));
  return pipe;
}

void WakePipe::notify(unsigned char byte) const noexcept {
  // Only a closed pipe refuses, and then nobody is left to wake.
  static_cast<void>(notify_wake_fd(m_fds[1], byte));
}

void WakePipe::close_both() noexcept {
  for (int& fd : m_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

unsigned char WakePipe::drain() const noexcept {
  unsigned char buf[256];
  unsigned char last = 0;
  for (;;) {
    const ssize_t n = ::read(m_fds[0], buf, sizeof buf);
    if (n > 0) {
      last = buf[n - 1];
      continue;
    }
    // Once the pipe is empty, read fails with EAGAIN and the loop ends.
    if (n < 0 && errno == EINTR) continue;
    return last;
  }
}

int WakePipe::read_byte() const noexcept {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(m_fds[0], &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace nuvrel::base
