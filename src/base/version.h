#pragma once

#include <string>

namespace nuvrel::base {

/// The bare version shown by the built-in tool get_version.
inline constexpr const char* k_version_number = "0.4.0";

/// "0.4.0-" and the build stamp, or "0.4.0-dev" when the build sets none.
inline std::string version_string() {
  const std::string stamp = NUVREL_BUILD_TIME;
  return std::string(k_version_number) + "-" + (stamp.empty() ? "dev" : stamp);
}

}  // namespace nuvrel::base
