#pragma once

#include <string>
#include <string_view>

/// UTF-8 helpers on utf8proc.
namespace nuvrel::base::text {

/// Terminal columns `s` occupies: measured per grapheme cluster (wide East
/// Asian and emoji clusters take 2, a regional-indicator pair is one wide
/// cluster), ANSI escape sequences take 0.
std::size_t display_width(std::string_view s);

/// Simple (one code point to one code point) Unicode case folding: the
/// mapping name matching uses, so that "STRASSE" and "straße" stay different
/// while "Σ", "σ" and "ς" compare equal.
char32_t simple_fold(char32_t code_point);

/// `s` with every code point simply case-folded; bytes that are not valid
/// UTF-8 are kept as they are.
std::string simple_fold(std::string_view s);

/// Whether a and b are equal under simple case folding.
bool equal_fold(std::string_view a, std::string_view b);

/// Removes leading and trailing Unicode white space (the White_Space set:
/// tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000-U+200A,
/// U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim(std::string_view s);

/// The longest start of `s` of at most `max_bytes` bytes that does not end
/// inside a UTF-8 sequence: a cut never leaves half a character behind.
/// Bytes that are not valid UTF-8 count as characters of their own.
std::string_view cut_bytes(std::string_view s, std::size_t max_bytes);

/// `s` with every C0 control (U+0000-U+001F), DEL and C1 control
/// (U+0080-U+009F) replaced by U+FFFD, so that outside text shown on a
/// terminal can neither move its cursor nor start an escape sequence. A
/// byte that is not valid UTF-8 becomes U+FFFD too (a terminal might read
/// a lone 0x9B as the start of a control sequence).
std::string replace_controls(std::string_view s);

/// Lower-cases `s` by Unicode simple lower-case mapping.
std::string to_lower(std::string_view s);

}  // namespace nuvrel::base::text
