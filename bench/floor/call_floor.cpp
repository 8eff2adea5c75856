// The least a client process can do for one tool call: a static executable
// with no parsing, no options and no output formatting that sends one
// JSON-RPC request to the hub over a fresh connection, reads the answer to
// its end and prints its body. page_list_e2e times it beside `page list` and
// /bin/true: its distance from /bin/true is what the call through hub and
// tab costs on this machine; what `page list` takes beyond it is our client's
// own start-up and work.
//
//   call_floor PORT BODY

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: call_floor PORT BODY\n", stderr);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const char* body = argv[2];
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;

  char request[4096];
  const int head = std::snprintf(request, sizeof request,
                                 "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                                 "Content-Length: %zu\r\nConnection: close\r\n\r\n%s",
                                 port, std::strlen(body), body);
  if (head <= 0 || static_cast<std::size_t>(head) >= sizeof request) return 1;
  if (!write_all(fd, request, static_cast<std::size_t>(head))) return 1;

  static char answer[1 << 16];
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, answer + got, sizeof answer - 1 - got);
    if (n < 0) return 1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == sizeof answer - 1) break;
  }
  ::close(fd);
  answer[got] = '\0';
  if (std::strncmp(answer, "HTTP/1.1 200", 12) != 0) return 1;
  const char* start = std::strstr(answer, "\r\n\r\n");
  if (!start) return 1;
  start += 4;
  return write_all(1, start, got - static_cast<std::size_t>(start - answer)) ? 0 : 1;
}
