#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <mutex>
#include <optional>

namespace nuvrel::hub {

class Registry;

/// One timer for the time-outs of every forwarded request. A timer of its
/// own cost each request a system call to re-arm the kernel's timer and a
/// turn of the loop to cancel it, although nearly every request is answered
/// long before its deadline. This timer is set for the nearest deadline it
/// knows of and moved only when it fires or a nearer one arrives, so under a
/// steady stream of requests it wakes about once per time-out period; when
/// it wakes, it expires every request whose deadline has passed.
class PendingDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  PendingDeadlines(const boost::asio::any_io_executor& ex, Registry& registry);

  /// Makes the timer fire by `deadline`, the deadline of a request that the
  /// registry holds already. Safe from any thread.
  void watch(Clock::time_point deadline);

  /// Stops the timer (the hub's stop, after failing every request), so that
  /// it keeps no io thread busy; a later watch sets it again.
  void cancel();

 private:
  void arm(Clock::time_point deadline);
  void on_fire(const boost::system::error_code& ec);

  Registry& m_registry;
  /// Serialises the timer's use across threads, and guards m_armed_for.
  std::mutex m_mu;
  boost::asio::steady_timer m_timer;
  std::optional<Clock::time_point> m_armed_for;
};

}  // namespace nuvrel::hub
