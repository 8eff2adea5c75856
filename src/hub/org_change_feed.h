#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nuvrel::hub {

class Registry;

/// Tells listeners that the set of connected organizations changed: the MCP
/// event streams (so that agents list their tools again), the shell's
/// prompt. The registry pokes it after each registration, replacement and
/// disconnect; the feed waits until the set has been left alone for the
/// quiet time and then compares it with the set it last announced, so that a
/// tab that reloads is one change or none, and never a flurry.
class OrgChangeFeed {
 public:
  using Clock = std::chrono::steady_clock;
  /// Called on an io thread with the connected keys, sorted; must not block.
  using Listener = std::function<void(const std::vector<std::string>& keys)>;

  /// Ends a subscription when it goes: once the destructor has returned, its
  /// listener is not running and is never called again.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(OrgChangeFeed* feed, std::uint64_t id) : m_feed(feed), m_id(id) {}
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

   private:
    OrgChangeFeed* m_feed = nullptr;
    std::uint64_t m_id = 0;
  };

  OrgChangeFeed(const boost::asio::any_io_executor& ex, Registry& registry, std::chrono::milliseconds quiet);

  /// The registry's hook: something changed. Cheap and safe from any thread;
  /// never called under the registry's lock.
  void changed();

  /// `on_stop` is called (at most once, possibly at once) when the hub stops,
  /// so that a listener holding a connection open lets it go.
  [[nodiscard]] Subscription subscribe(Listener on_change, std::function<void()> on_stop = {});
  std::size_t listener_count() const;

  /// The hub's stop: no further announcement, every listener told to stop.
  void stop();

 private:
  struct Entry {
    Listener on_change;
    std::function<void()> on_stop;
  };

  void unsubscribe(std::uint64_t id);
  void arm(Clock::time_point at);
  void on_fire(const boost::system::error_code& ec);
  void announce();

  Registry& m_registry;
  const std::chrono::milliseconds m_quiet;
  /// Runs the timer's handlers one at a time, whichever io thread they use.
  boost::asio::any_io_executor m_strand;
  boost::asio::steady_timer m_timer;
  /// When the last change came, in clock ticks; read when the timer fires.
  std::atomic<Clock::rep> m_last_change{0};
  /// Set while a settling is under way, so a burst arms the timer once.
  std::atomic<bool> m_armed{false};
  std::atomic<bool> m_stopped{false};
  /// The set last announced; touched only on the strand.
  std::vector<std::string> m_announced;

  mutable std::mutex m_mu;
  std::uint64_t m_next_id = 0;
  std::map<std::uint64_t, Entry> m_listeners;
};

}  // namespace nuvrel::hub
