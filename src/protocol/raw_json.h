#pragma once

#include <optional>
#include <string_view>

/// Raw members keep the bytes a peer sent (`params`, `result`), so that
/// numbers and member order pass through untouched. These helpers find them
/// in a document that a parser has already accepted.
namespace nuvrel::protocol::raw_json {

/// The text of the top-level member `key` of the JSON object that starts
/// `text` (after white space), or nothing when the object has no such member.
/// When a key repeats, the last occurrence wins, as in the parsed value.
/// Whatever follows the object is ignored. Text that is no valid JSON gets a
/// best guess (never a read past its end): the hub reads the id of an answer
/// it cannot parse this way.
std::optional<std::string_view> member(std::string_view text, std::string_view key);

}  // namespace nuvrel::protocol::raw_json
