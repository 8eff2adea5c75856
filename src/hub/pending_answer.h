#pragma once

#include "hub/registry.h"
#include "hub/tab_answer.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace nuvrel::hub {

/// The one answer a forwarded request waits for, and its deadline. The tab's
/// read loop hands over the answer, its writer the write error, or the hub's
/// deadline timer the time-out; none ever blocks (whoever takes the slot out
/// of the registry is the one that fills it, and a second item is dropped).
///
/// The waiter is resumed through its own executor with dispatch: from the
/// read loop, on the same thread, the answer then goes back to the agent
/// before the loop reads on, instead of after another turn through the
/// event loop.
class PendingAnswer {
 public:
  using Clock = std::chrono::steady_clock;
  using Signature = void(boost::system::error_code, TabAnswer);

  explicit PendingAnswer(Clock::time_point deadline) : m_deadline(deadline) {}

  void deliver(TabAnswer answer) { complete(boost::system::error_code{}, std::move(answer), false); }
  void fail(boost::system::error_code ec) { complete(ec, TabAnswer{}, false); }
  /// Ends the wait because the deadline has passed.
  void expire() { complete(boost::asio::error::timed_out, TabAnswer{}, true); }

  /// Waits for the item; at most one wait per slot.
  template <class Token>
  auto async_wait(Token&& token) {
    return boost::asio::async_initiate<Token, Signature>(
        [this](auto handler) {
          std::unique_lock lock(m_mutex);
          if (m_item) {
            auto item = std::move(*m_item);
            m_item.reset();
            lock.unlock();
            // Never inside the initiating call: the item came first.
            const auto ex = boost::asio::get_associated_executor(handler);
            boost::asio::post(ex, [handler = std::move(handler), item = std::move(item)]() mutable {
              std::move(handler)(item.first, std::move(item.second));
            });
            return;
          }
          m_work.emplace(boost::asio::any_io_executor(boost::asio::get_associated_executor(handler)));
          m_waiter = std::move(handler);
        },
        token);
  }

  Clock::time_point deadline() const { return m_deadline; }
  /// Whether the wait ended by expire(): a write error can carry the same
  /// error code.
  bool expired() const { return m_expired; }

 private:
  using Waiter = std::move_only_function<Signature>;
  using Work = boost::asio::executor_work_guard<boost::asio::any_io_executor>;

  void complete(boost::system::error_code ec, TabAnswer answer, bool expiry) {
    std::unique_lock lock(m_mutex);
    if (m_done) return;
    m_done = true;
    m_expired = expiry;
    if (!m_waiter) {
      m_item.emplace(ec, std::move(answer));
      return;
    }
    Waiter waiter = std::move(m_waiter);
    m_waiter = nullptr;
    // The guard kept the loop running while the waiter had nothing queued;
    // the dispatch below is queued work of its own.
    const Work work = std::move(*m_work);
    m_work.reset();
    lock.unlock();
    const auto ex = work.get_executor();
    boost::asio::dispatch(ex, [waiter = std::move(waiter), ec, answer = std::move(answer)]() mutable {
      waiter(ec, std::move(answer));
    });
  }

  std::mutex m_mutex;
  bool m_done = false;
  std::optional<std::pair<boost::system::error_code, TabAnswer>> m_item;
  Waiter m_waiter;
  std::optional<Work> m_work;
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
