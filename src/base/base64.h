#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

/// Standard base64 (RFC 4648 alphabet, "=" padding) over byte strings, for
/// attachments that travel as text inside JSON.
namespace nuvrel::base {

/// Appends the base64 form of `bytes` to `out`, growing it once.
void append_base64(std::string& out, std::string_view bytes);

std::string base64_encode(std::string_view bytes);

/// Decodes standard base64 with padding; line breaks are ignored. The error
/// names the offset of the first byte that cannot be decoded.
Result<std::string> base64_decode(std::string_view text);

}  // namespace nuvrel::base
