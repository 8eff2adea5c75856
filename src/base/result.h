#pragma once

#include <expected>
#include <string>
#include <utility>

namespace nuvrel::base {

/// An expected failure: a lower-case message that already carries its causes,
/// joined with ": " ("failed to parse response: unexpected end of input").
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

/// Result of an operation that produces nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace nuvrel::base
