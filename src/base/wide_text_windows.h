#pragma once

#include <string>
#include <string_view>

/// What the Windows implementations of the platform seam share: Windows
/// calls take UTF-16, the program speaks UTF-8, and system errors read as
/// on Linux ("no such file or directory"), so messages match everywhere.
namespace nuvrel::base::windows {

/// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view utf8);

/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

/// Sets errno to the nearest C error for the Windows error `code`, so that
/// errno_message words it as on Linux.
void set_errno_from(unsigned long code);

/// set_errno_from(GetLastError()).
void set_errno_from_last_error();

/// The system's own text for GetLastError(), without its final period.
std::string last_error_text();

}  // namespace nuvrel::base::windows
