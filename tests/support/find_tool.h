#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::test {

/// The absolute path of an installed program, searched in PATH and in the
/// system folders that a non-root PATH may leave out; nothing when absent.
std::optional<std::string> find_tool(std::string_view name);

}  // namespace nuvrel::test
