/*
 * Carries out one TCP exchange on a non-blocking POSIX socket while looking blocking to the
 * caller. connect opens the descriptor the other methods use; receive and send try the system call
 * first, and only when the socket is not ready do they call wait and try again. wait polls the
 * socket beside the wake-up pipe, and is the one place where the deadline and the wake-up are
 * looked at.
 */
#include "base/deadline_socket.h"

#include "base/wake_pipe.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuvrel::base {

using boost::system::error_code;

namespace {

error_code last_error() { return error_code(errno, boost::system::system_category()); }

int fd_of(std::intptr_t socket) { return static_cast<int>(socket); }

}  // namespace

// IPv4 is tried first, so "::1" fails there and is then parsed as IPv6. The port is stored in
// network byte order: 443 (0x01BB) becomes the bytes 01 BB.
std::optional<SocketAddress> numeric_address(const std::string& host, std::uint16_t port) {
  SocketAddress out;
  static_assert(sizeof out.storage >= sizeof(sockaddr_storage));
  auto* v4 = reinterpret_cast<sockaddr_in*>(out.storage);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    out.size = sizeof(sockaddr_in);
    return out;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(out.storage);
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out.size = sizeof(sockaddr_in6);
    return out;
  }
  return std::nullopt;
}

DeadlineSocket::DeadlineSocket(std::optional<Clock::time_point> deadline, const WakePipe* wake)
    : m_deadline(deadline), m_wake(wake) {}

DeadlineSocket::~DeadlineSocket() {
  if (m_fd >= 0) ::close(fd_of(m_fd));
}

error_code DeadlineSocket::connect(const SocketAddress& address) {
  const auto* target = reinterpret_cast<const sockaddr*>(address.storage);
  m_fd = ::socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return last_error();
  if (::connect(fd_of(m_fd), target, static_cast<socklen_t>(address.size)) == 0) return {};
  // After EINTR the attempt carries on in the background, so it is waited for like EINPROGRESS
  // rather than started again.
  if (errno != EINPROGRESS && errno != EINTR) return last_error();
  if (auto ec = wait(true)) return ec;
  // Becoming writable only means the attempt is over; SO_ERROR holds its outcome, 0 when connected
  // or for example ECONNREFUSED.
  int pending = 0;
  socklen_t size = sizeof pending;
  if (::getsockopt(fd_of(m_fd), SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return last_error();
  return pending == 0 ? error_code() : error_code(pending, boost::system::system_category());
}

void DeadlineSocket::shutdown() {
  if (m_fd >= 0) ::shutdown(fd_of(m_fd), SHUT_RDWR);
}

// size must not be 0, since recv would then return 0 and look like the end of the stream;
// read_some passes non-empty buffers only.
std::size_t DeadlineSocket::receive(void* data, std::size_t size, error_code& ec) {
  for (;;) {
    const ssize_t n = ::recv(fd_of(m_fd), data, size, 0);
    if (n > 0) {
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = last_error();
      return 0;
    }
    if ((ec = wait(false))) return 0;
  }
}

std::size_t DeadlineSocket::send(const GatherPart* parts, int count, error_code& ec) {
  iovec vectors[k_max_gather];
  for (int i = 0; i < count; ++i) vectors[i] = iovec{const_cast<void*>(parts[i].data), parts[i].size};
  msghdr message{};
  message.msg_iov = vectors;
  message.msg_iovlen = static_cast<std::size_t>(count);
  for (;;) {
    // MSG_NOSIGNAL: a peer that closed early is an error value, not SIGPIPE.
    const ssize_t n = ::sendmsg(fd_of(m_fd), &message, MSG_NOSIGNAL);
    // This may be less than the parts hold; the caller has to send the rest.
    if (n >= 0) {
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = last_error();
      return 0;
    }
    if ((ec = wait(true))) return 0;
  }
}

error_code DeadlineSocket::wait(bool write) {
  const short events = write ? POLLOUT : POLLIN;
  pollfd fds[2] = {{fd_of(m_fd), events, 0}, {m_wake ? m_wake->read_end() : -1, POLLIN, 0}};
  const nfds_t count = m_wake ? 2 : 1;
  for (;;) {
    int timeout_ms = -1;
    if (m_deadline) {
      // With 0.3 ms left, poll gets 1 ms; without a deadline it keeps -1 and waits without limit.
      const auto left = *m_deadline - Clock::now();
      if (left <= Clock::duration::zero()) return boost::beast::error::timeout;
      // Rounded up, so that a wait never ends just before the deadline and
      // spins.
      timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    const int ready = ::poll(fds, count, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return last_error();
    // The pipe is tested before the socket, so a wake-up wins when both are ready. After a poll
    // timeout neither is, and the loop returns to the deadline check.
    if (count == 2 && fds[1].revents != 0) return boost::asio::error::operation_aborted;
    // Errors and hang-ups show in the next call on the socket.
    if (ready > 0) return {};
  }
}

}  // namespace nuvrel::base
