#include "base/deadline_socket.h"

#include "base/platform.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

// The same exchange on Winsock: a non-blocking socket and WSAPoll. The
// wake-up pipe cannot join a socket wait on Windows, so waits are cut into
// short slices and the pipe is looked at between them.
namespace nuvrel::base {

using boost::system::error_code;

namespace {

error_code last_error() { return error_code(::WSAGetLastError(), boost::system::system_category()); }

SOCKET socket_of(std::intptr_t s) { return static_cast<SOCKET>(s); }

/// Winsock is started once per process (Asio does the same for its own
/// sockets; the counts nest).
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

constexpr auto k_wake_slice = std::chrono::milliseconds(20);

}  // namespace

std::optional<SocketAddress> numeric_address(const std::string& host, std::uint16_t port) {
  start_winsock();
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

DeadlineSocket::DeadlineSocket(std::optional<Clock::time_point> deadline, int wake_fd)
    : m_deadline(deadline), m_wake_fd(wake_fd) {}

DeadlineSocket::~DeadlineSocket() {
  if (m_fd != -1) ::closesocket(socket_of(m_fd));
}

error_code DeadlineSocket::connect(const SocketAddress& address) {
  start_winsock();
  const auto* target = reinterpret_cast<const sockaddr*>(address.storage);
  const SOCKET s = ::WSASocketW(target->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_error();
  m_fd = static_cast<std::intptr_t>(s);
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return last_error();
  if (::connect(s, target, address.size) == 0) return {};
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return last_error();
  if (auto ec = wait(true)) return ec;
  int pending = 0;
  int size = sizeof pending;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) != 0) return last_error();
  return pending == 0 ? error_code() : error_code(pending, boost::system::system_category());
}

void DeadlineSocket::shutdown() {
  if (m_fd != -1) ::shutdown(socket_of(m_fd), SD_BOTH);
}

std::size_t DeadlineSocket::receive(void* data, std::size_t size, error_code& ec) {
  const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  for (;;) {
    const int n = ::recv(socket_of(m_fd), static_cast<char*>(data), want, 0);
    if (n > 0) {
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      ec = last_error();
      return 0;
    }
    if ((ec = wait(false))) return 0;
  }
}

std::size_t DeadlineSocket::send(const GatherPart* parts, int count, error_code& ec) {
  WSABUF buffers[k_max_gather];
  for (int i = 0; i < count; ++i) {
    buffers[i].buf = static_cast<char*>(const_cast<void*>(parts[i].data));
    buffers[i].len = static_cast<ULONG>(std::min<std::size_t>(parts[i].size, 1u << 30));
  }
  for (;;) {
    DWORD sent = 0;
    if (::WSASend(socket_of(m_fd), buffers, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) == 0) {
      ec = {};
      return sent;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      ec = last_error();
      return 0;
    }
    if ((ec = wait(true))) return 0;
  }
}

error_code DeadlineSocket::wait(bool write) {
  WSAPOLLFD fd{};
  fd.fd = socket_of(m_fd);
  fd.events = write ? POLLWRNORM : POLLRDNORM;
  for (;;) {
    if (m_wake_fd >= 0 && platform::has_bytes(m_wake_fd)) return boost::asio::error::operation_aborted;
    auto slice = m_wake_fd >= 0 ? std::chrono::milliseconds(k_wake_slice) : std::chrono::milliseconds(-1);
    if (m_deadline) {
      const auto left = *m_deadline - Clock::now();
      if (left <= Clock::duration::zero()) return boost::beast::error::timeout;
      const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left);
      if (slice.count() < 0 || left_ms < slice) slice = left_ms;
    }
    fd.revents = 0;
    const int ready = ::WSAPoll(&fd, 1, static_cast<INT>(slice.count()));
    if (ready < 0) return last_error();
    // Errors and hang-ups show in the next call on the socket.
    if (ready > 0) return {};
  }
}

}  // namespace nuvrel::base
