/*
 * Keeps two maps, tabs by URL and waiting requests by id; lookups share the lock and changes hold
 * it alone. The take functions erase what they return under that exclusive lock, so of two callers
 * racing for one slot just one gets it. Links and slots leave as shared pointers, which lets a
 * caller go on using one after its entry is gone.
 */
#include "hub/registry.h"

#include "hub/pending_answer.h"

#include <chrono>
#include <mutex>

namespace nuvrel::hub {

std::shared_ptr<TabLink> Registry::register_org(OrgConnection org) {
  std::shared_ptr<TabLink> replaced;
  {
    std::unique_lock lock(m_mutex);
    // A new URL gets an empty entry here, so a first registration returns null. The old link is
    // moved out before the assignment below would overwrite it.
    auto& slot = m_orgs[org.full_url];
    replaced = std::move(slot.conn);
    slot = std::move(org);
  }
  changed();
  return replaced;
}

bool Registry::deregister_if_current(const std::string& full_url, const TabLink* conn) {
  {
    std::unique_lock lock(m_mutex);
    const auto it = m_orgs.find(full_url);
    // If a newer link has taken over the URL, the pointers differ: the old link's late call leaves
    // the new entry alone and runs no change hook.
    if (it == m_orgs.end() || it->second.conn.get() != conn) return false;
    m_orgs.erase(it);
  }
  changed();
  return true;
}

std::optional<OrgConnection> Registry::find(const std::string& full_url) const {
  std::shared_lock lock(m_mutex);
  const auto it = m_orgs.find(full_url);
  if (it == m_orgs.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<TabLink> Registry::link(const std::string& full_url) const {
  std::shared_lock lock(m_mutex);
  const auto it = m_orgs.find(full_url);
  return it == m_orgs.end() ? nullptr : it->second.conn;
}

bool Registry::is_connected(const std::string& full_url) const {
  std::shared_lock lock(m_mutex);
  return m_orgs.contains(full_url);
}

std::vector<std::string> Registry::keys() const {
  std::shared_lock lock(m_mutex);
  std::vector<std::string> out;
  out.reserve(m_orgs.size());
  for (const auto& [key, org] : m_orgs) out.push_back(key);
  return out;
}

std::vector<OrgConnection> Registry::orgs() const {
  std::shared_lock lock(m_mutex);
  std::vector<OrgConnection> out;
  out.reserve(m_orgs.size());
  for (const auto& [key, org] : m_orgs) out.push_back(org);
  return out;
}

std::int64_t Registry::add_pending(std::shared_ptr<PendingAnswer> slot) {
  std::unique_lock lock(m_mutex);
  // Incrementing first makes 1 the lowest id, which leaves 0 free to mean "no request" in
  // TabLink::send.
  const std::int64_t id = ++m_next_id;
  m_pending.emplace(id, std::move(slot));
  return id;
}

std::shared_ptr<PendingAnswer> Registry::take_pending(std::int64_t id) {
  std::unique_lock lock(m_mutex);
  const auto it = m_pending.find(id);
  if (it == m_pending.end()) return nullptr;
  auto slot = std::move(it->second);
  m_pending.erase(it);
  return slot;
}

std::size_t Registry::pending_count() const {
  std::shared_lock lock(m_mutex);
  return m_pending.size();
}

Registry::Expired Registry::take_expired(std::chrono::steady_clock::time_point now) {
  std::unique_lock lock(m_mutex);
  Expired out;
  // With deadlines 5, 8 and 12 and now at 8, the first two move to slots and next becomes 12.
  // Erasing already yields the following iterator, hence no increment on that path.
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    const auto deadline = it->second->deadline();
    if (deadline <= now) {
      out.slots.push_back(std::move(it->second));
      it = m_pending.erase(it);
      continue;
    }
    if (!out.next || deadline < *out.next) out.next = deadline;
    ++it;
  }
  return out;
}

std::string Registry::new_session_id() {
  std::unique_lock lock(m_mutex);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return "nuvrel-" + std::to_string(ns.count());
}

std::vector<std::shared_ptr<PendingAnswer>> Registry::take_all_pending() {
  std::unique_lock lock(m_mutex);
  std::vector<std::shared_ptr<PendingAnswer>> slots;
  slots.reserve(m_pending.size());
  for (auto& [id, slot] : m_pending) slots.push_back(std::move(slot));
  // The moved-from entries hold null pointers, which take_expired would dereference, so they go
  // before the lock is released.
  m_pending.clear();
  return slots;
}

void Registry::clear() {
  // The old contents are destroyed after the lock is released. Destroying a slot destroys its
  // stored waiter, and a PendingEntry owned by that waiter would call take_pending and block on
  // this same mutex.
  std::map<std::string, OrgConnection> orgs;
  std::unordered_map<std::int64_t, std::shared_ptr<PendingAnswer>> pending;
  {
    std::unique_lock lock(m_mutex);
    orgs.swap(m_orgs);
    pending.swap(m_pending);
  }
}

}  // namespace nuvrel::hub
