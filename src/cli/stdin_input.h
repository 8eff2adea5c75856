#pragma once

#include "base/result.h"

#include <string>

namespace nuvrel::cli {

/// Everything piped into the descriptor (standard input in the program), for
/// commands that take their content "as arguments or piped via stdin".
/// Reads only a pipe, a socket or a file: at a terminal (or any other
/// character device, or when the descriptor cannot be examined) it returns
/// empty text at once instead of waiting for typing. Fails only when a read
/// fails.
base::Result<std::string> read_piped_input(int fd);

}  // namespace nuvrel::cli
