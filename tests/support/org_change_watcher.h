#pragma once

#include "hub/org_change_feed.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace nuvrel::test {

/// Listens to a hub's announcements of organization changes and records
/// each announced set, so that a test can wait for a change to settle
/// instead of for a time.
class OrgChangeWatcher {
 public:
  explicit OrgChangeWatcher(hub::OrgChangeFeed& feed)
      : m_subscription(feed.subscribe([this](const std::vector<std::string>& keys) {
          {
            std::lock_guard lock(m_mutex);
            m_sets.push_back(keys);
          }
          m_changed.notify_all();
        })) {}

  /// Waits until `n` changes have been announced.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_sets.size() >= n; });
  }
  /// Waits until the last announced set is `keys`.
  bool wait_for_set(const std::vector<std::string>& keys, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return !m_sets.empty() && m_sets.back() == keys; });
  }
  std::vector<std::vector<std::string>> sets() const {
    std::lock_guard lock(m_mutex);
    return m_sets;
  }
  std::size_t count() const {
    std::lock_guard lock(m_mutex);
    return m_sets.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::vector<std::string>> m_sets;
  // Last, so that it ends before the members its listener uses.
  hub::OrgChangeFeed::Subscription m_subscription;
};

}  // namespace nuvrel::test
