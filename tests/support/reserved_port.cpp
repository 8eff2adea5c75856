/*
 * Binds a TCP socket to a loopback port the kernel picks and keeps the descriptor open until
 * destruction, so the port stays taken.
 */
#include "support/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nuvrel::test {

ReservedPort::ReservedPort() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then overwrites addr with the real number.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Copy the message first, since close may change errno.
    const std::string why = std::strerror(errno);
    ::close(m_fd);
    throw std::runtime_error("reserving a port: " + why);
  }
  m_port = ntohs(addr.sin_port);
}

ReservedPort::~ReservedPort() { ::close(m_fd); }

bool ReservedPort::listen_succeeds() { return ::listen(m_fd, 1) == 0; }

}  // namespace nuvrel::test
