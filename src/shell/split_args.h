#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::shell {

/// The words of a typed line. Only the space character separates words;
/// single and double quotes group (and are dropped; one kind is literal
/// inside the other), an unclosed quote runs to the end of the line, and
/// there is no escape character. Empty words are never produced, so "" alone
/// gives no word, and Status="In Progress" gives the one word
/// Status=In Progress.
std::vector<std::string> split_args(std::string_view line);

}  // namespace nuvrel::shell
