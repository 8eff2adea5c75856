/*
 * Turns error codes into lower-case phrases. Both reason overloads pick the source of the text by
 * the code's category, and every path ends in lower_case_reason.
 */
#include "base/error_text.h"

#include "base/platform.h"

namespace nuvrel::base {

std::string lower_case_reason(std::string reason) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // An upper-case second letter marks an acronym: "RFS" stays, "No such" becomes "no such". A lone
  // "A" has no second letter and is lowered.
  const bool acronym = reason.size() > 1 && upper(reason[1]);
  if (!reason.empty() && upper(reason[0]) && !acronym) reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

std::string reason(const boost::system::error_code& ec) {
  // The system's own codes are worded by the platform, alike everywhere.
  if (ec.category() == boost::system::system_category()) return lower_case_reason(platform::system_reason(ec.value()));
  // Values of the generic category are errno numbers, so they take the errno wording rather than
  // the system's, whose numbering can differ between platforms.
  if (ec.category() == boost::system::generic_category()) return errno_reason(ec.value());
  return lower_case_reason(ec.message());
}

std::string reason(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return lower_case_reason(platform::system_reason(ec.value()));
  if (ec.category() == std::generic_category()) return errno_reason(ec.value());
  return lower_case_reason(ec.message());
}

std::string errno_reason(int error) { return lower_case_reason(platform::errno_text(error)); }

std::string errno_message(std::string_view operation, std::string_view path, int error) {
  return std::string(operation) + " " + std::string(path) + ": " + errno_reason(error);
}

}  // namespace nuvrel::base
