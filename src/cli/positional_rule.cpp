/*
 * Compares a word count with the bounds stored for the rule's kind and returns the message for a
 * mismatch, or nothing.
 */
#include "cli/positional_rule.h"

#include <fmt/format.h>

namespace nuvrel::cli {

std::optional<std::string> PositionalRule::check(std::size_t count) const {
  // Signed, so that comparing with the int bounds involves no unsigned conversion.
  const auto n = static_cast<long long>(count);
  switch (m_kind) {
    case Kind::any:
    // `none` passes any count here, so callers must ask rejects_words() as well.
    case Kind::none:
      return std::nullopt;
    case Kind::exactly:
      if (n == m_low) return std::nullopt;
      return fmt::format("accepts {} arg(s), received {}", m_low, n);
    case Kind::at_least:
      if (n >= m_low) return std::nullopt;
      return fmt::format("requires at least {} arg(s), only received {}", m_low, n);
    case Kind::at_most:
      if (n <= m_high) return std::nullopt;
      return fmt::format("accepts at most {} arg(s), received {}", m_high, n);
    // Both ends are inclusive: between(1, 2) accepts 2 and reports 3.
    case Kind::between:
      if (n >= m_low && n <= m_high) return std::nullopt;
      return fmt::format("accepts between {} and {} arg(s), received {}", m_low, m_high, n);
  }
  return std::nullopt;
}

}  // namespace nuvrel::cli
