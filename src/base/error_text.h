#pragma once

#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>
#include <system_error>

/// The reasons the system and the io libraries give for a failure, worded as
/// the program's own messages are: lower-case phrases. Every such reason
/// reaches a message through here, so that none arrives capitalised
/// ("failed to call x: Operation canceled").
namespace nuvrel::base {

/// `reason` with its first letter lower-cased ("No such file" becomes "no
/// such file"), unless its first word is an acronym ("RFS specific error").
std::string lower_case_reason(std::string reason);

/// The reason of an Asio, Beast or system error code.
std::string reason(const boost::system::error_code& ec);
std::string reason(const std::error_code& ec);

/// The system's reason for the errno value `error`.
std::string errno_reason(int error);

/// "open /x/y: permission denied": an operation, its path and the system's
/// reason for `error`.
std::string errno_message(std::string_view operation, std::string_view path, int error);

}  // namespace nuvrel::base
