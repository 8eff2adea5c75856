#pragma once

#include "base/result.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Lenient record reading, used wherever a record is parsed: unknown keys are
/// ignored, a missing key or a null leaves the field empty, and a value of the
/// wrong JSON type makes the read fail. Each reader returns false on a wrong
/// type and leaves `out` unchanged when the member is missing or null.
namespace nuvrel::base::json_read {

bool get(const boost::json::object& o, std::string_view key, std::string& out);
bool get(const boost::json::object& o, std::string_view key, bool& out);
/// Accepts integers only (a fractional or exponent number is a wrong type).
bool get(const boost::json::object& o, std::string_view key, std::int64_t& out);
bool get(const boost::json::object& o, std::string_view key, double& out);
bool get(const boost::json::object& o, std::string_view key, boost::json::object& out);
bool get(const boost::json::object& o, std::string_view key, std::vector<std::string>& out);
/// Any JSON value; a missing member leaves `out` null.
bool get(const boost::json::object& o, std::string_view key, boost::json::value& out);

/// How deep arrays and objects may nest in a document the reader accepts.
/// Peers send deeply nested values (plugin configurations, schemas); every
/// walk over a parsed value is iterative or bounded by this, so that such a
/// value costs memory, never the stack.
inline constexpr std::size_t k_max_depth = 10'000;

/// Parses one complete JSON document; the error carries the parser's message.
/// A number that no double can hold (1e400) is refused with "number out of
/// range: <its text>" rather than read as an infinity: no JSON form could
/// write that back, and null in its place would be silent data loss. An
/// escape of an unpaired UTF-16 surrogate ("\ud83d", half an emoji, as a
/// browser writes a cut text) reads as U+FFFD; paired escapes read as the
/// character they make.
base::Result<boost::json::value> parse(std::string_view text);

/// Parses the first JSON value of `text` and ignores whatever follows it
/// (request bodies are decoded this way). Same rules as parse().
base::Result<boost::json::value> parse_first(std::string_view text);

/// The kind name of a decoded value: "string", "bool", "float64" for numbers,
/// "map[string]interface {}" for objects, "[]interface {}" for arrays and
/// "<nil>" for null.
std::string kind_name(const boost::json::value& v);

}  // namespace nuvrel::base::json_read
