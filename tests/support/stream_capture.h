#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace nuvrel::test {

/// What `write` prints to the stream it is given (a temporary file, read
/// back afterwards).
std::string capture_stream(const std::function<void(std::FILE*)>& write);

}  // namespace nuvrel::test
