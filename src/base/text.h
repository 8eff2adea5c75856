#pragma once

#include <string>
#include <string_view>

/// UTF-8 helpers on utf8proc.
namespace nuvrel::base::text {

/// Terminal columns `s` occupies: measured per grapheme cluster (wide East
/// Asian and emoji clusters take 2, a regional-indicator pair is one wide
/// cluster), ANSI escape sequences take 0.
std::size_t display_width(std::string_view s);

/// Simple (per code point) Unicode case folding of `s`.
std::string simple_fold(std::string_view s);

/// Whether a and b are equal under simple case folding.
bool equal_fold(std::string_view a, std::string_view b);

/// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view s);

/// Lower-cases `s` by Unicode simple lower-case mapping.
std::string to_lower(std::string_view s);

}  // namespace nuvrel::base::text
