#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nuvrel::hub {

/// What the hub needs of the markdown mirror (app/ supplies it when the hub
/// runs with one): to hear of each registered organization, and to ask for
/// a run on demand. Neither call may block the io thread.
class MarkdownMirror {
 public:
  virtual ~MarkdownMirror() = default;

  /// The mirror's root directory, absolute.
  virtual const std::string& dir() const = 0;
  virtual void organization_registered(const std::string& key) = 0;
  /// Queues one run; `reply` gets its result once, from another thread.
  /// Nothing (and `reply` dropped) when a request is already queued.
  virtual std::optional<std::uint64_t> request_sync(std::function<void(base::Status)> reply) = 0;
  /// Drops the request of `ticket` if no run has taken it yet.
  virtual void withdraw(std::uint64_t ticket) = 0;
};

}  // namespace nuvrel::hub
