/*
 * Reads descriptors and waits on them with plain read and poll calls, retrying those a signal
 * interrupts, except for the zero-timeout check in has_bytes.
 */
#include "base/platform.h"

#include "base/error_text.h"
#include "base/wake_pipe.h"

#include <cerrno>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Reading standard input and the wake-up pipes on POSIX systems.
namespace nuvrel::base::platform {

// Returns 0 to 255 for a byte, so 0xFF stays distinct from the -1 that stands for both end of
// input and failure.
int read_byte(int fd) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0 || errno != EINTR) return -1;
  }
}

StreamKind stream_kind(int fd) {
  // Asked first because a terminal is a character device too, and would otherwise come out as
  // device.
  if (::isatty(fd)) return StreamKind::terminal;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return StreamKind::unknown;
  return S_ISCHR(st.st_mode) ? StreamKind::device : StreamKind::data;
}

Result<std::size_t> read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(errno_reason(errno));
  }
}

int wait_readable(int fd, const WakePipe& wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake.read_end(), POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // The wake-up is tested first, so it wins over input that is ready as well.
    if (fds[1].revents != 0) return 1;
    if (fds[0].revents != 0) return 0;
  }
}

bool has_bytes(int wake_fd) {
  pollfd fd{wake_fd, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && fd.revents != 0;
}

std::string system_reason(int code) { return std::strerror(code); }

}  // namespace nuvrel::base::platform
