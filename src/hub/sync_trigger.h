#pragma once

#include "base/result.h"
#include "hub/beast_types.h"

#include <boost/asio/awaitable.hpp>

namespace nuvrel::hub {

class Hub;
class MarkdownMirror;

/// Asks the mirror for one run now and waits for its result without holding
/// an io thread: "sync already in progress" at once when a request is
/// already queued, "sync timed out" after the hub's trigger time-out (the
/// request is then withdrawn if no run has taken it, so that it does not
/// refuse the requests after it).
asio::awaitable<base::Status> trigger_sync(Hub& hub, MarkdownMirror& mirror);

}  // namespace nuvrel::hub
