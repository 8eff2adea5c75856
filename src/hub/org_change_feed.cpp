/*
 * Turns bursts of registry changes into single announcements of the connected keys. changed() may
 * run on any thread and only records the time and posts the first arming; the timer handlers then
 * wait out the quiet time and call announce(). Timer and last announced set belong to the strand,
 * while the listener map is guarded by m_mu.
 */
#include "hub/org_change_feed.h"

#include "hub/registry.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace nuvrel::hub {

// The source loses its feed pointer, so its destructor no longer unsubscribes the id that moved
// here.
OrgChangeFeed::Subscription::Subscription(Subscription&& other) noexcept
    : m_feed(std::exchange(other.m_feed, nullptr)), m_id(other.m_id) {}

OrgChangeFeed::Subscription& OrgChangeFeed::Subscription::operator=(Subscription&& other) noexcept {
  // Without this check a self-move would end the subscription it is meant to keep.
  if (this != &other) {
    if (m_feed != nullptr) m_feed->unsubscribe(m_id);
    m_feed = std::exchange(other.m_feed, nullptr);
    m_id = other.m_id;
  }
  return *this;
}

OrgChangeFeed::Subscription::~Subscription() {
  if (m_feed != nullptr) m_feed->unsubscribe(m_id);
}

OrgChangeFeed::OrgChangeFeed(const boost::asio::any_io_executor& ex, Registry& registry,
                             std::chrono::milliseconds quiet)
    : m_registry(registry), m_quiet(quiet), m_strand(ex), m_timer(ex) {}

void OrgChangeFeed::changed() {
  if (m_stopped) return;
  const auto now = Clock::now();
  m_last_change = now.time_since_epoch().count();
  // A burst of changes costs one post: later ones only move the time the
  // timer, once it fires, waits on to.
  if (m_armed.exchange(true)) return;
  boost::asio::post(m_strand, [this, now] { arm(now + m_quiet); });
}

void OrgChangeFeed::arm(Clock::time_point at) {
  // A stop may come between the post and this call; arming then would start a timer after its
  // cancel.
  if (m_stopped) return;
  m_timer.expires_at(at);
  m_timer.async_wait([this](const boost::system::error_code& ec) { on_fire(ec); });
}

void OrgChangeFeed::on_fire(const boost::system::error_code& ec) {
  if (ec == boost::asio::error::operation_aborted || m_stopped) return;
  const Clock::time_point last{Clock::duration{m_last_change.load()}};
  // With 200 ms of quiet and changes at 0 and 150 ms, the timer fires at 200, waits on to 350 and
  // announces then.
  if (Clock::now() < last + m_quiet) {
    arm(last + m_quiet);
    return;
  }
  // Cleared before the snapshot: a change that lands after it arms the
  // timer again, and one that the snapshot already holds then compares
  // equal and is not announced twice.
  m_armed = false;
  announce();
}

void OrgChangeFeed::announce() {
  auto keys = m_registry.keys();
  if (keys == m_announced) return;
  m_announced = std::move(keys);
  // Held while the listeners run, so unsubscribe() waits for a running one to finish. A listener
  // must therefore not subscribe or end a subscription from inside its callback, as the mutex is
  // not recursive.
  std::lock_guard lock(m_mu);
  for (const auto& [id, entry] : m_listeners) entry.on_change(m_announced);
}

OrgChangeFeed::Subscription OrgChangeFeed::subscribe(Listener on_change, std::function<void()> on_stop) {
  std::lock_guard lock(m_mu);
  const std::uint64_t id = ++m_next_id;
  if (m_stopped && on_stop) on_stop();
  m_listeners.emplace(id, Entry{std::move(on_change), std::move(on_stop)});
  return Subscription(this, id);
}

void OrgChangeFeed::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(m_mu);
  m_listeners.erase(id);
}

std::size_t OrgChangeFeed::listener_count() const {
  std::lock_guard lock(m_mu);
  return m_listeners.size();
}

void OrgChangeFeed::stop() {
  if (m_stopped.exchange(true)) return;
  // Posted because the timer may be touched only on the strand.
  boost::asio::post(m_strand, [this] { m_timer.cancel(); });
  std::lock_guard lock(m_mu);
  for (auto& [id, entry] : m_listeners) {
    if (auto on_stop = std::exchange(entry.on_stop, nullptr)) on_stop();
  }
}

}  // namespace nuvrel::hub
