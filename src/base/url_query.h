#pragma once

#include <string>
#include <string_view>

/// URL query components: escaping values into a query string and reading
/// them back out of one.
namespace nuvrel::base {

/// Escapes `value` for use as one query component: letters, digits and
/// "-_.~" stay, a space becomes "+", every other byte "%XX" (upper-case hex).
std::string query_escape(std::string_view value);

/// The decoded value of the first pair named `key` in `query` (the part of a
/// URL after "?", without it), or "" when there is none. Pairs are separated
/// by "&"; "+" reads as a space and "%XX" as its byte; a pair with a
/// malformed escape or a ";" anywhere in it is skipped as unreadable.
std::string query_value(std::string_view query, std::string_view key);

}  // namespace nuvrel::base
