#pragma once

#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

/// The quoted forms that messages use (%q, %v of lists and JSON values).
namespace nuvrel::base::format {

/// %q: a double-quoted string; '"' and '\' get a backslash, control
/// characters become escapes (\n, \t, \x01, ...), printable characters
/// (non-ASCII included) stay as they are.
std::string quote(std::string_view s);

/// %v of a list of strings: "[a b c]".
std::string list(const std::vector<std::string>& items);

/// %v of a decoded JSON value, as `property get` shows values.
std::string value(const boost::json::value& v);

}  // namespace nuvrel::base::format
