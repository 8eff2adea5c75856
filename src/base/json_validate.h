#pragma once

#include "base/result.h"

#include <string_view>

namespace nuvrel::base {

/// Checks that `text` holds exactly one JSON value (white space around it
/// allowed) without building a document, so that multi-megabyte messages
/// cost no allocation. Nesting may go deep and strings may carry invalid
/// UTF-8: whoever decodes the value later applies its own limits; this only
/// answers "is it JSON at all". The error carries the parser's message.
Status validate_json(std::string_view text);

}  // namespace nuvrel::base
