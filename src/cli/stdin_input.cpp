#include "cli/stdin_input.h"

#include "base/error_text.h"
#include "base/platform.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvrel::cli {

base::Result<std::string> read_piped_input(int fd, Unexamined unexamined) {
  if (base::platform::is_terminal(fd)) return std::string();
  // /dev/null and /dev/zero are not terminals either; only pipes, sockets
  // and files hold something a user meant to send.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (unexamined == Unexamined::empty) return std::string();
  } else if (S_ISCHR(st.st_mode)) {
    return std::string();
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::errno_message("read", "/dev/stdin", errno));
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace nuvrel::cli
