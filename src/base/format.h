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

/// %v of a number: the shortest digits that read back to the same double,
/// in exponent form ("1e+06", "1.5e-05") when the decimal exponent is below
/// -4 or at least 6, plainly otherwise ("123456", "0.0001").
std::string number(double x);

/// %v of a decoded JSON value, as `property get` shows values: strings bare,
/// true/false, integers exactly, other numbers as number(), lists "[a b]",
/// objects "map[k:v k2:v2]" in key order, null "<nil>".
std::string value(const boost::json::value& v);

}  // namespace nuvrel::base::format
