#pragma once

#include "base/result.h"

#include <string>

namespace nuvrel::cli {

/// Everything piped into standard input, for commands that take their
/// content "as arguments or piped via stdin". Reads only a pipe or a file:
/// at a terminal (or any other character device, or when standard input
/// cannot be examined) it returns empty text at once instead of waiting for
/// typing. Fails only when a read fails.
base::Result<std::string> read_piped_stdin();

}  // namespace nuvrel::cli
