#pragma once

#include "base/log.h"

#include <fmt/format.h>

#include <utility>

namespace nuvrel::mirror {

/// A log line that only --verbose lets through.
template <class... Args>
void verbose_log(fmt::format_string<Args...> format, Args&&... args) {
  auto& log = base::log();
  if (log.verbose()) log.printf(format, std::forward<Args>(args)...);
}

}  // namespace nuvrel::mirror
