#pragma once

#include <cstdint>

namespace nuvrel::test {

/// A loopback port held for a test without listening on it: bound with
/// SO_REUSEADDR, so connections to it are refused, no other socket is handed
/// it as an ephemeral port, and a listener that also sets SO_REUSEADDR (as
/// the hub does) can still bind it. Unlike a port bound and released again,
/// it cannot be taken by someone else in between.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  std::uint16_t port() const { return m_port; }
  /// Whether the port can be listened on now, i.e. no one else listens on
  /// it (the reservation starts listening when it can; tests use it to see
  /// that a listener has gone).
  bool listen_succeeds();

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
};

}  // namespace nuvrel::test
