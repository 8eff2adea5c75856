#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace nuvrel::hub {

/// The blocking calls of other threads that wait on the io threads: when
/// those end, whatever still waits is failed instead of waiting for ever,
/// and a call made afterwards fails at once.
class BlockingCalls {
 public:
  using Abandon = std::function<void()>;

  /// Files a waiter's way out; false once the hub has stopped.
  std::optional<std::list<Abandon>::iterator> enter(Abandon abandon) {
    std::lock_guard lock(m_mu);
    if (m_closed) return std::nullopt;
    return m_waiting.insert(m_waiting.end(), std::move(abandon));
  }
  void leave(std::list<Abandon>::iterator it) {
    std::lock_guard lock(m_mu);
    m_waiting.erase(it);
  }
  /// Fails every waiter and refuses new ones. The waiters' entries stay in
  /// the list: each woken waiter leaves by erasing its own, which must still
  /// be there (and this list's) when it does.
  void close() {
    std::vector<Abandon> abandons;
    {
      std::lock_guard lock(m_mu);
      m_closed = true;
      for (auto& abandon : m_waiting) abandons.push_back(std::exchange(abandon, nullptr));
    }
    for (auto& abandon : abandons) abandon();
  }

 private:
  std::mutex m_mu;
  bool m_closed = false;
  std::list<Abandon> m_waiting;
};

}  // namespace nuvrel::hub
