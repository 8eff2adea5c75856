#pragma once

#include <chrono>

namespace nuvrel::mirror {

/// The tick after `due` on a fixed period, as a ticker that holds at most
/// one pending tick sees it: when runs overran one or more ticks, the next
/// falls due at once (`now` or earlier), never several in a row, and the
/// period keeps its phase.
template <class Clock, class Duration>
std::chrono::time_point<Clock, Duration> next_tick(std::chrono::time_point<Clock, Duration> due, Duration interval,
                                                   std::chrono::time_point<Clock, Duration> now) {
  due += interval;
  if (due < now) due += ((now - due) / interval) * interval;
  return due;
}

}  // namespace nuvrel::mirror
