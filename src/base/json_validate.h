#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::base {

/// Checks that `text` holds exactly one JSON value (white space around it
/// allowed) without building a document, so that multi-megabyte messages
/// cost no allocation. Nesting may go deep and strings may carry invalid
/// UTF-8: whoever decodes the value later applies its own limits; this only
/// answers "is it JSON at all". The error carries the parser's message.
Status validate_json(std::string_view text);

/// Checks `text` as validate_json does and, in the same pass, finds the
/// top-level member `key` of the object it holds: the text of its value
/// when that is a number (of the last such member, when the key repeats),
/// nothing when it is absent or of another kind.
Result<std::optional<std::string>> validate_json_number_member(std::string_view text, std::string_view key);

}  // namespace nuvrel::base
