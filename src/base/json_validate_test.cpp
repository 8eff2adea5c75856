/*
 * Checks validate_json() against a list of texts it must accept and a list it must refuse with a
 * message.
 */
#include "base/json_validate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvrel::base {
namespace {

TEST(ValidateJson, AcceptsExactlyOneValue) {
  // Nesting of 5000 stays well below the validator's limit of 100,000.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  for (const std::string& text : std::vector<std::string>{"{}", " {\"a\":[1,2.5,-3e4,true,null]} ", "[]", "7", "\"s\"", "null",
                                 std::string("\"\xff\xfe\""), deep, R"(["\ud83d","\ude00x"])"}) {
    // Shortened so that a failure does not print all 10,000 brackets.
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_TRUE(validate_json(text));
  }
}

TEST(ValidateJson, RefusesEverythingElse) {
  for (const std::string text : {"", "   ", "{", "{} {}", "{}x", "hello", "{'a':1}", "[1,]", "// c\n{}"}) {
    SCOPED_TRACE(text);
    const auto result = validate_json(text);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
  }
}

}  // namespace
}  // namespace nuvrel::base
