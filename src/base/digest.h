#pragma once

#include <string>
#include <string_view>

namespace nuvrel::base {

/// A 128-bit BLAKE2b digest of `bytes` as 32 lower-case hex digits: tells
/// whether two byte strings are the same without keeping either, and makes
/// a fixed-length, file-name-safe key of any text.
std::string digest_hex(std::string_view bytes);

}  // namespace nuvrel::base
