#pragma once

#include "base/result.h"

#include <fmt/format.h>

#include <string_view>

namespace nuvrel::archive {

/// Fails with "context: cause", the way every message wraps its cause.
inline std::unexpected<base::Error> fail_with(std::string_view context, const base::Error& cause) {
  return base::fail(fmt::format("{}: {}", context, cause.message));
}

}  // namespace nuvrel::archive
