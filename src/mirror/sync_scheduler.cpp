/*
 * Keeps the organizations with their due times in a map and works through it on one thread. Each
 * pass first serves a queued request if an organization can take it, then the earliest one due,
 * and otherwise sleeps until the next due time or a wake-up. Callers change the shared state under
 * one mutex and signal; the thread releases that mutex for syncs and replies, then takes it again
 * to go on.
 */
#include "mirror/sync_scheduler.h"

#include "base/log.h"
#include "mirror/sync_all.h"
#include "mirror/ticks.h"

namespace nuvrel::mirror {

using base::log;

SyncScheduler::SyncScheduler(FileSyncer& syncer, LinkFactory links, ScheduleSettings settings)
    : m_syncer(syncer), m_links(std::move(links)), m_settings(settings), m_thread([this] { run(); }) {}

SyncScheduler::~SyncScheduler() { stop(); }

void SyncScheduler::organization_registered(const std::string& key) {
  log().printf("[mdmirror] Starting file sync to {} for org {}", m_syncer.dir(), key);
  std::lock_guard lock(m_mu);
  auto [it, added] = m_orgs.try_emplace(key);
  Org& org = it->second;
  // The factory runs with the mutex held, so it must not call back into the scheduler. A key
  // registered again keeps its link.
  if (added) org.link = m_links(key);
  const auto first_run = Clock::now() + m_settings.first_run;
  // With a `first_run` of 2 s, a key registered at 0 s and again at 1.5 s still runs at 2 s, not
  // at 3.5 s.
  const bool first_run_waiting = !added && !org.started && !org.running;
  org.due = first_run_waiting ? std::min(org.due, first_run) : first_run;
  org.started = false;
  ++org.generation;
  m_wake.notify_one();
}

std::optional<std::uint64_t> SyncScheduler::request_sync(Reply reply) {
  std::unique_lock lock(m_mu);
  if (m_request) return std::nullopt;
  const std::uint64_t ticket = ++m_next_ticket;
  if (m_stopping) {
    // The thread may have ended, so the caller's thread answers, unlocked so that the reply may
    // use the scheduler.
    lock.unlock();
    reply(base::fail("markdown mirror stopped"));
    return ticket;
  }
  m_request = Request{ticket, std::move(reply)};
  m_wake.notify_one();
  return ticket;
}

void SyncScheduler::withdraw(std::uint64_t ticket) {
  std::lock_guard lock(m_mu);
  // The ticket keeps a late withdrawal from dropping someone else's newer request.
  if (m_request && m_request->ticket == ticket) m_request.reset();
}

void SyncScheduler::request_stop() {
  std::lock_guard lock(m_mu);
  m_stopping = true;
  m_wake.notify_one();
}

void SyncScheduler::stop() {
  request_stop();
  // A thread cannot join itself; when a reply calls this on the schedule's thread, the loop ends
  // after that reply returns.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void SyncScheduler::run() {
  std::unique_lock lock(m_mu);
  while (!m_stopping) {
    if (m_request) {
      // If no organization can take the request yet, it stays queued and the periodic work below
      // goes on, until a finished first run makes one eligible.
      if (auto key = pick_for_request()) {
        serve_request(lock, *key);
        continue;
      }
    }
    const auto next = earliest_due();
    if (next != m_orgs.end() && next->second.due <= Clock::now()) {
      // The key is copied because the run may erase the entry that owns it.
      run_periodic(lock, std::string(next->first));
      continue;
    }
    if (next == m_orgs.end()) {
      m_wake.wait(lock);
    } else {
      // A copy: a registration may move the due time while this waits.
      const auto until = next->second.due;
      m_wake.wait_until(lock, until);
    }
  }
  auto abandoned = std::move(m_request);
  // A moved-from optional still counts as filled; left so, it would make later requests look
  // refused instead of answered as stopped.
  m_request.reset();
  lock.unlock();
  if (abandoned) abandoned->reply(base::fail("markdown mirror stopped"));
}

std::optional<std::string> SyncScheduler::pick_for_request() {
  // An organization still waiting for its first run does not take requests
  // yet; among the rest a connected one is preferred, so that a request is
  // refused as "organization disconnected" only when no other could serve it.
  const std::string* best = nullptr;
  bool best_connected = false;
  Clock::time_point best_idle{};
  for (const auto& [key, org] : m_orgs) {
    if (!org.started) continue;
    const bool connected = org.link->connected();
    if (best == nullptr || (connected && !best_connected) ||
        (connected == best_connected && org.idle_since < best_idle)) {
      best = &key;
      best_connected = connected;
      best_idle = org.idle_since;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::map<std::string, SyncScheduler::Org>::iterator SyncScheduler::earliest_due() {
  auto best = m_orgs.end();
  for (auto it = m_orgs.begin(); it != m_orgs.end(); ++it) {
    if (best == m_orgs.end() || it->second.due < best->second.due) best = it;
  }
  return best;
}

// Entered and left with the lock held. The slot is emptied before the run, so the next request can
// queue meanwhile.
void SyncScheduler::serve_request(std::unique_lock<std::mutex>& lock, const std::string& key) {
  Request request = std::move(*m_request);
  m_request.reset();
  Org& org = m_orgs.at(key);
  if (!org.link->connected()) {
    m_orgs.erase(key);
    lock.unlock();
    request.reply(base::fail("organization disconnected"));
    lock.lock();
    return;
  }
  // Entries leave the map on this thread only, so the link outlives the run.
  BrowserLink& link = *org.link;
  const std::uint64_t generation = org.generation;
  org.running = true;
  lock.unlock();
  auto status = sync_organization(m_syncer, link, key);
  // The schedule is settled before the requester hears the result.
  lock.lock();
  after_run(key, generation, true);
  lock.unlock();
  request.reply(std::move(status));
  lock.lock();
}

void SyncScheduler::run_periodic(std::unique_lock<std::mutex>& lock, const std::string& key) {
  Org& org = m_orgs.at(key);
  if (!org.link->connected()) {
    drop_if_gone(key);
    return;
  }
  BrowserLink& link = *org.link;
  const std::uint64_t generation = org.generation;
  org.running = true;
  lock.unlock();
  if (auto status = sync_organization(m_syncer, link, key); !status) {
    log().printf("[mdmirror] Error: {}", status.error().message);
  }
  lock.lock();
  after_run(key, generation, false);
}

void SyncScheduler::after_run(const std::string& key, std::uint64_t generation, bool requested) {
  auto it = m_orgs.find(key);
  if (it == m_orgs.end()) return;
  Org& org = it->second;
  org.running = false;
  if (org.generation != generation) return;  // registered again meanwhile: its new schedule stands
  const auto now = Clock::now();
  const auto interval = std::chrono::duration_cast<Clock::duration>(m_settings.interval);
  // With a 30 s interval and a due time of 0 s, a periodic run ending at 65 s is next due at 60 s,
  // so at once, and then at 90 s. A requested run ending at 65 s moves the due time to 95 s.
  org.due = requested ? now + interval : next_tick(org.due, interval, now);
  org.started = true;
  org.idle_since = now;
  // Comes last, since it may erase the entry `org` refers to.
  drop_if_gone(key);
}

void SyncScheduler::drop_if_gone(const std::string& key) {
  auto it = m_orgs.find(key);
  if (it == m_orgs.end() || it->second.link->connected()) return;
  log().printf("[mdmirror] Org {} disconnected, stopping sync", key);
  m_orgs.erase(it);
}

}  // namespace nuvrel::mirror
