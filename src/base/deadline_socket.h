#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// A blocking TCP connection to a numeric address for one exchange of the
/// HTTP client: every wait ends at one deadline for the whole exchange, or
/// when a wake-up pipe is written to (another thread's interrupt).
/// It has the shape Beast's synchronous read and write ask of a stream, so
/// a short-lived client process needs no io_context, epoll set or timer
/// descriptor for its one call.
namespace nuvrel::base {

class WakePipe;

/// A numeric IPv4 or IPv6 address and a port, ready for connect().
struct SocketAddress {
  /// A sockaddr_in or sockaddr_in6, as the system lays it out.
  alignas(8) unsigned char storage[128]{};
  int size = 0;
};

/// One buffer of a gathered write.
struct GatherPart {
  const void* data;
  std::size_t size;
};

/// Parses `host` as a numeric address (no name resolution); none when it is
/// not one.
std::optional<SocketAddress> numeric_address(const std::string& host, std::uint16_t port);

class DeadlineSocket {
 public:
  using Clock = std::chrono::steady_clock;

  /// `deadline`: none waits as long as the peer does. `wake`: a pipe whose
  /// bytes end every wait with operation_aborted; null for none. The socket
  /// does not own it.
  DeadlineSocket(std::optional<Clock::time_point> deadline, const WakePipe* wake);
  ~DeadlineSocket();
  DeadlineSocket(const DeadlineSocket&) = delete;
  DeadlineSocket& operator=(const DeadlineSocket&) = delete;

  /// The transport's error (for example connection refused), Beast's
  /// timeout error past the deadline, or operation_aborted when woken.
  boost::system::error_code connect(const SocketAddress& address);

  /// Shuts both directions down; the destructor closes the descriptor.
  void shutdown();

  /// Reads into the first non-empty buffer; end of stream is asio's eof, as
  /// Beast expects of any stream.
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
         ++it) {
      const boost::asio::mutable_buffer b = *it;
      if (b.size() > 0) return receive(b.data(), b.size(), ec);
    }
    ec = {};
    return 0;
  }

  /// Writes from up to k_max_gather buffers at once.
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
    GatherPart parts[k_max_gather];
    int count = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count < k_max_gather; ++it) {
      const boost::asio::const_buffer b = *it;
      if (b.size() == 0) continue;
      parts[count++] = GatherPart{b.data(), b.size()};
    }
    if (count == 0) {
      ec = {};
      return 0;
    }
    return send(parts, count, ec);
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  static constexpr int k_max_gather = 16;

  std::size_t receive(void* data, std::size_t size, boost::system::error_code& ec);
  std::size_t send(const GatherPart* parts, int count, boost::system::error_code& ec);
  /// Waits until the socket can be written (or, with `write` false, read).
  boost::system::error_code wait(bool write);

  std::optional<Clock::time_point> m_deadline;
  const WakePipe* m_wake = nullptr;
  /// The socket (a descriptor, or a SOCKET on Windows); -1 for none.
  std::intptr_t m_fd = -1;
  /// Windows: the event the socket's readiness sets, to wait on beside the
  /// wake-up pipe's; unused elsewhere.
  void* m_ready = nullptr;
  /// Windows: the peer's hang-up has been seen (Winsock reports it once).
  bool m_hung_up = false;
};

}  // namespace nuvrel::base
