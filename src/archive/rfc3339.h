#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace nuvrel::archive {

/// The zero time, written where an archive has no date.
inline constexpr std::string_view k_zero_time = "0001-01-01T00:00:00Z";

/// Checks an RFC 3339 timestamp ("2026-03-04T05:06:07.25+01:00") and returns
/// its canonical form: fractional seconds without trailing zeros (none when
/// zero, at most nine digits), the zone offset as given, "Z" for a zero offset.
base::Result<std::string> normalize_rfc3339(std::string_view text);

}  // namespace nuvrel::archive
