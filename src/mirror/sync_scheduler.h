#pragma once

#include "base/result.h"
#include "mirror/browser_link.h"
#include "mirror/file_syncer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace nuvrel::mirror {

struct ScheduleSettings {
  /// From an organization's registration to its first run.
  std::chrono::milliseconds first_run = std::chrono::seconds(2);
  /// Between periodic runs of one organization; must be positive.
  std::chrono::milliseconds interval = std::chrono::seconds(30);
};

/// The hub's mirror schedule: one thread runs every sync of every connected
/// organization, one at a time. Each organization is synced a moment after
/// it registers, then on its own period; a requested run goes to one
/// organization that has had its first run and pushes that organization's
/// next periodic run a full period away. An organization found gone at its
/// turn leaves the schedule. File work and the blocking calls into the hub
/// happen on this thread only, never on the caller's.
class SyncScheduler {
 public:
  /// The link through which the schedule reaches one organization.
  using LinkFactory = std::function<std::unique_ptr<BrowserLink>(const std::string& key)>;
  /// Gets the result of a requested run, once, on the schedule's thread (or
  /// the caller's when the schedule has stopped). It must not block.
  using Reply = std::function<void(base::Status)>;

  SyncScheduler(FileSyncer& syncer, LinkFactory links, ScheduleSettings settings);
  /// Stops and joins, after the run in progress.
  ~SyncScheduler();
  SyncScheduler(const SyncScheduler&) = delete;
  SyncScheduler& operator=(const SyncScheduler&) = delete;

  /// Puts the organization on the schedule, its first run `first_run` from
  /// now. A key already there (a reloaded tab) starts over the same way
  /// instead of getting a second schedule, except that a first run still
  /// waiting keeps its time: a tab that registers again and again faster
  /// than `first_run` is still mirrored. Never blocks.
  void organization_registered(const std::string& key);

  /// Queues one requested run. Only one request waits at a time: while one
  /// is queued, another gets nothing back and is not queued. The ticket
  /// lets a requester that stopped waiting withdraw its request.
  std::optional<std::uint64_t> request_sync(Reply reply);
  /// Drops the request of `ticket` if it is still queued.
  void withdraw(std::uint64_t ticket);

  /// Starts no run after the one in progress; a queued request is answered
  /// "markdown mirror stopped". Does not wait.
  void request_stop();
  /// request_stop(), then waits for the thread to end. Idempotent.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;

  struct Org {
    std::unique_ptr<BrowserLink> link;
    Clock::time_point due;
    /// Since when it has waited for its next turn (the longest waiting
    /// takes a request).
    Clock::time_point idle_since;
    /// Whether its first run is done; only then does it take requests.
    bool started = false;
    /// Whether one of its runs is in progress.
    bool running = false;
    /// Bumped by each registration, so that a run that ends after its
    /// organization registered again does not overwrite the new schedule.
    std::uint64_t generation = 0;
  };
  struct Request {
    std::uint64_t ticket = 0;
    Reply reply;
  };

  void run();
  std::optional<std::string> pick_for_request();
  std::map<std::string, Org>::iterator earliest_due();
  void serve_request(std::unique_lock<std::mutex>& lock, const std::string& key);
  void run_periodic(std::unique_lock<std::mutex>& lock, const std::string& key);
  void after_run(const std::string& key, std::uint64_t generation, bool requested);
  void drop_if_gone(const std::string& key);

  FileSyncer& m_syncer;
  LinkFactory m_links;
  ScheduleSettings m_settings;
  std::mutex m_mu;
  std::condition_variable m_wake;
  std::map<std::string, Org> m_orgs;
  std::optional<Request> m_request;
  std::uint64_t m_next_ticket = 0;
  bool m_stopping = false;
  // Last: starts once everything above exists.
  std::thread m_thread;
};

}  // namespace nuvrel::mirror
