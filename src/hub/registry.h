#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvrel::hub {

/// What the registry needs of a tab's connection; the WebSocket session
/// implements it, so the registry stays free of networking types.
class TabLink {
 public:
  virtual ~TabLink() = default;
  /// Queues one text message for writing, `head` followed by `rest` (a
  /// request's envelope and its params, kept apart so that large params are
  /// never copied to join them). `request_id` names the pending request that
  /// a write failure must wake (0 for none). False when the connection is
  /// already closed.
  virtual bool send(std::string head, std::string rest, std::int64_t request_id) = 0;
  /// Closes the connection at the network level, without a close frame.
  virtual void close() = 0;
};

/// One registered tab, keyed by the full URL of its hello.
struct OrgConnection {
  std::shared_ptr<TabLink> conn;
  std::string hostname;
  std::string full_url;
  std::string org_id;
};

/// The slot a forwarded request waits on; defined by the forwarding code.
class PendingAnswer;

/// The connected organizations, the requests waiting for an answer and the
/// request-id counter, under one reader-writer lock that is held only for
/// map operations, never while reading, writing or waiting.
class Registry {
 public:
  /// Called after every registration, replacement and disconnect, once the
  /// lock is released; set before the hub serves and never changed.
  void set_change_hook(std::function<void()> hook) { m_on_change = std::move(hook); }

  /// Stores `org` under its full URL; returns the connection it replaces.
  std::shared_ptr<TabLink> register_org(OrgConnection org);
  /// Removes the entry of `full_url` only when it still holds `conn`.
  bool deregister_if_current(const std::string& full_url, const TabLink* conn);

  std::optional<OrgConnection> find(const std::string& full_url) const;
  /// The connection alone: what forwarding needs, without copying the names.
  std::shared_ptr<TabLink> link(const std::string& full_url) const;
  bool is_connected(const std::string& full_url) const;
  /// Snapshot of the keys, sorted.
  std::vector<std::string> keys() const;
  /// Snapshot of the registered organizations, sorted by key.
  std::vector<OrgConnection> orgs() const;

  /// Issues the next request id (1, 2, ...) and files `slot` under it.
  std::int64_t add_pending(std::shared_ptr<PendingAnswer> slot);
  /// Removes and returns the slot of `id`, if it is still waiting.
  std::shared_ptr<PendingAnswer> take_pending(std::int64_t id);
  std::size_t pending_count() const;
  /// The slots whose deadline is `now` or earlier, removed, and the
  /// nearest deadline of those left (none when none is left).
  struct Expired {
    std::vector<std::shared_ptr<PendingAnswer>> slots;
    std::optional<std::chrono::steady_clock::time_point> next;
  };
  Expired take_expired(std::chrono::steady_clock::time_point now);
  /// Removes and returns every waiting slot (the hub's stop fails them).
  std::vector<std::shared_ptr<PendingAnswer>> take_all_pending();

  /// "nuvrel-<nanoseconds since the epoch>", made under the write lock.
  std::string new_session_id();

  /// Drops every entry (the hub's shutdown, before its io_context goes).
  void clear();

 private:
  void changed() const {
    if (m_on_change) m_on_change();
  }

  std::function<void()> m_on_change;
  mutable std::shared_mutex m_mutex;
  std::map<std::string, OrgConnection> m_orgs;
  std::unordered_map<std::int64_t, std::shared_ptr<PendingAnswer>> m_pending;
  std::int64_t m_next_id = 0;
};

}  // namespace nuvrel::hub
