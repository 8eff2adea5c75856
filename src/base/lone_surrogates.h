#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::base {

/// A browser's JSON.stringify writes a text cut inside a surrogate pair (half
/// an emoji) with the lone half as an escape of its own, "\ud83d": JSON's
/// grammar allows it, but no UTF-8 text can hold it, and Boost's parser
/// refuses the whole document. Returns `text` with every escape of an
/// unpaired surrogate spelled "\ufffd" instead (the same length, so offsets
/// into the text still hold), or nothing when it has none. Paired escapes
/// and everything else stay as they are.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

}  // namespace nuvrel::base
