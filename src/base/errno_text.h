#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace nuvrel::base {

/// "open /x/y: permission denied": an operation, its path and the system's
/// reason for `error`, lower-cased like the program's other messages.
inline std::string errno_message(std::string_view operation, std::string_view path, int error) {
  std::string cause = std::strerror(error);
  // "No such file", but not an acronym such as "RFS specific error".
  const bool acronym = cause.size() > 1 && cause[1] >= 'A' && cause[1] <= 'Z';
  if (!cause.empty() && cause[0] >= 'A' && cause[0] <= 'Z' && !acronym) cause[0] = static_cast<char>(cause[0] - 'A' + 'a');
  return std::string(operation) + " " + std::string(path) + ": " + cause;
}

}  // namespace nuvrel::base
