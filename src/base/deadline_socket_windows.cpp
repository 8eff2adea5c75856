#include "base/deadline_socket.h"

#include "base/platform.h"
#include "base/wake_pipe.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

// The same exchange on Winsock: a non-blocking socket whose readiness sets
// an event (WSAEventSelect), waited on together with the wake-up pipe's
// event. Each wait follows a call that found the socket not ready, which is
// what makes Winsock report the next change of readiness.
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

DeadlineSocket::DeadlineSocket(std::optional<Clock::time_point> deadline, const WakePipe* wake)
    : m_deadline(deadline), m_wake(wake) {}

DeadlineSocket::~DeadlineSocket() {
  if (m_fd != -1) ::closesocket(socket_of(m_fd));
  if (m_ready != nullptr) ::WSACloseEvent(m_ready);
}

error_code DeadlineSocket::connect(const SocketAddress& address) {
  start_winsock();
  const auto* target = reinterpret_cast<const sockaddr*>(address.storage);
  const SOCKET s = ::WSASocketW(target->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_error();
  m_fd = static_cast<std::intptr_t>(s);
  m_ready = ::WSACreateEvent();
  if (m_ready == WSA_INVALID_EVENT) {
    m_ready = nullptr;
    return last_error();
  }
  // Also makes the socket non-blocking.
  if (::WSAEventSelect(s, m_ready, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) return last_error();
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
  const long wanted = write ? FD_CONNECT | FD_WRITE : FD_READ;
  const HANDLE handles[2] = {m_ready, m_wake ? static_cast<HANDLE>(m_wake->event()) : nullptr};
  const DWORD count = m_wake ? 2 : 1;
  for (;;) {
    if (m_wake && platform::has_bytes(m_wake->read_end())) return boost::asio::error::operation_aborted;
    // Also resets the event.
    WSANETWORKEVENTS seen{};
    if (::WSAEnumNetworkEvents(socket_of(m_fd), m_ready, &seen) != 0) return last_error();
    if ((seen.lNetworkEvents & FD_CONNECT) && seen.iErrorCode[FD_CONNECT_BIT] != 0) {
      return error_code(seen.iErrorCode[FD_CONNECT_BIT], boost::system::system_category());
    }
    // A hang-up is reported once: from then on every call on the socket
    // tells the end or the error itself, without waiting.
    if (seen.lNetworkEvents & FD_CLOSE) m_hung_up = true;
    if ((seen.lNetworkEvents & wanted) || m_hung_up) return {};
    DWORD timeout = WSA_INFINITE;
    if (m_deadline) {
      const auto left = *m_deadline - Clock::now();
      if (left <= Clock::duration::zero()) return boost::beast::error::timeout;
      // Rounded up, so that a wait never ends just before the deadline and
      // spins.
      timeout = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    if (::WSAWaitForMultipleEvents(count, handles, FALSE, timeout, FALSE) == WSA_WAIT_FAILED) return last_error();
  }
}

}  // namespace nuvrel::base
