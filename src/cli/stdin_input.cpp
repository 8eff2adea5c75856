#include "cli/stdin_input.h"

#include "base/platform.h"

namespace nuvrel::cli {

base::Result<std::string> read_piped_input(int fd, Unexamined unexamined) {
  // /dev/null and /dev/zero are not terminals either; only pipes, sockets
  // and files hold something a user meant to send.
  switch (base::platform::stream_kind(fd)) {
    case base::platform::StreamKind::terminal:
    case base::platform::StreamKind::device: return std::string();
    case base::platform::StreamKind::unknown:
      if (unexamined == Unexamined::empty) return std::string();
      break;
    case base::platform::StreamKind::data: break;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const auto n = base::platform::read_some(fd, buf, sizeof buf);
    if (!n) return base::fail("read /dev/stdin: " + n.error().message);
    if (*n == 0) return text;
    text.append(buf, *n);
  }
}

}  // namespace nuvrel::cli
