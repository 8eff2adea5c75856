/*
 * Checks the lower-casing rule on plain strings, then the full path from error codes to messages.
 */
#include "base/error_text.h"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include <cerrno>

namespace nuvrel::base {
namespace {

TEST(ErrorText, ReasonsReadAsLowerCasePhrases) {
  // The empty string covers the guard before the first character is read.
  const std::pair<std::string, std::string> cases[] = {
      {"Operation canceled", "operation canceled"},
      {"No such file or directory", "no such file or directory"},
      {"end of stream", "end of stream"},
      {"RFS specific error", "RFS specific error"},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(lower_case_reason(given), expected) << given;
  // The Asio code belongs to the system category and the std::errc one below to the generic
  // category, so the two take different branches.
  EXPECT_EQ(reason(boost::system::error_code(boost::asio::error::operation_aborted)), "operation canceled");
  EXPECT_EQ(reason(std::make_error_code(std::errc::connection_refused)), "connection refused");
  EXPECT_EQ(errno_message("open", "/x", ENOENT), "open /x: no such file or directory");
}

}  // namespace
}  // namespace nuvrel::base
