#pragma once

#include "hub/registry.h"
#include "hub/tab_answer.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace nuvrel::hub {

/// The one-slot queue a forwarded request waits on, and its deadline. The
/// tab's read loop hands over the answer, its writer the write error, or
/// the hub's deadline timer the time-out; none ever blocks, since the slot
/// has room for the single item it receives (whoever takes the slot out of
/// the registry is the one that fills it).
class PendingAnswer {
 public:
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, TabAnswer)>;
  using Clock = std::chrono::steady_clock;

  PendingAnswer(const boost::asio::any_io_executor& ex, Clock::time_point deadline)
      : m_channel(ex, 1), m_deadline(deadline) {}

  void deliver(TabAnswer answer) { m_channel.try_send(boost::system::error_code{}, std::move(answer)); }
  void fail(boost::system::error_code ec) { m_channel.try_send(ec, TabAnswer{}); }
  /// Ends the wait because the deadline has passed.
  void expire() {
    m_expired = true;
    fail(boost::asio::error::timed_out);
  }

  Channel& channel() { return m_channel; }
  Clock::time_point deadline() const { return m_deadline; }
  /// Whether the wait ended by expire(): a write error can carry the same
  /// error code.
  bool expired() const { return m_expired; }

 private:
  Channel m_channel;
  const Clock::time_point m_deadline;
  std::atomic<bool> m_expired = false;
};

/// Files a pending answer in the registry and removes it again when the
/// waiter leaves, by whatever path: answer, time-out, write failure, an
/// exception, or a coroutine frame destroyed while suspended. Removing an
/// entry that the read loop already took is a no-op.
class PendingEntry {
 public:
  PendingEntry(Registry& registry, std::shared_ptr<PendingAnswer> slot)
      : m_registry(registry), m_id(registry.add_pending(std::move(slot))) {}
  ~PendingEntry() { m_registry.take_pending(m_id); }
  PendingEntry(const PendingEntry&) = delete;
  PendingEntry& operator=(const PendingEntry&) = delete;

  std::int64_t id() const { return m_id; }

 private:
  Registry& m_registry;
  std::int64_t m_id;
};

}  // namespace nuvrel::hub
