#pragma once

#include "base/result.h"

#include <string>

namespace nuvrel::cli {

/// What a descriptor that cannot be examined (closed, say) gives: nothing,
/// for content that may come "as arguments or piped via stdin"; a read all
/// the same, for a command told to read standard input ("run -"), so that
/// its failure reaches the user with its cause.
enum class Unexamined { empty, read };

/// Everything piped into the descriptor (standard input in the program), for
/// commands that take their content "as arguments or piped via stdin".
/// Reads only a pipe, a socket or a file: at a terminal (or any other
/// character device) it returns empty text at once instead of waiting for
/// typing. Fails only when a read fails.
base::Result<std::string> read_piped_input(int fd, Unexamined unexamined = Unexamined::empty);

}  // namespace nuvrel::cli
