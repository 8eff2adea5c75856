#include "hub/pending_deadlines.h"

#include "hub/pending_answer.h"
#include "hub/registry.h"

#include <boost/asio/error.hpp>

namespace nuvrel::hub {

PendingDeadlines::PendingDeadlines(const boost::asio::any_io_executor& ex, Registry& registry)
    : m_registry(registry), m_timer(ex) {}

void PendingDeadlines::watch(Clock::time_point deadline) {
  std::lock_guard lock(m_mu);
  if (!m_armed_for || deadline < *m_armed_for) arm(deadline);
}

void PendingDeadlines::cancel() {
  std::lock_guard lock(m_mu);
  m_armed_for.reset();
  m_timer.cancel();
}

void PendingDeadlines::arm(Clock::time_point deadline) {
  m_armed_for = deadline;
  // Moving the expiry cancels the wait set for the old one.
  m_timer.expires_at(deadline);
  m_timer.async_wait([this](const boost::system::error_code& ec) { on_fire(ec); });
}

void PendingDeadlines::on_fire(const boost::system::error_code& ec) {
  if (ec == boost::asio::error::operation_aborted) return;  // moved or stopped
  Registry::Expired expired;
  {
    std::lock_guard lock(m_mu);
    m_armed_for.reset();
    // Taken out of the registry first, so no answer or write failure can
    // reach these slots any more.
    expired = m_registry.take_expired(Clock::now());
    if (expired.next) arm(*expired.next);
  }
  for (const auto& slot : expired.slots) slot->expire();
}

}  // namespace nuvrel::hub
