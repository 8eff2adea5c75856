/*
 * Checks both validators on literal texts: which ones count as exactly one JSON value, and which
 * number text is found for a top-level "id". The search cases also show that a match does not
 * excuse an error later in the text.
 */
#include "base/json_validate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nuvrel::base {
namespace {

TEST(ValidateJson, AcceptsExactlyOneValue) {
  // Nesting of 5000 lies well within the validator's limit of 100,000.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  for (const std::string& text : std::vector<std::string>{"{}", " {\"a\":[1,2.5,-3e4,true,null]} ", "[]", "7", "\"s\"", "null",
                                 std::string("\"\xff\xfe\""), deep}) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_TRUE(validate_json(text));
  }
}

TEST(ValidateJson, RefusesEverythingElse) {
  // Comments, single quotes and trailing commas are extensions that the parser refuses unless they
  // are enabled.
  for (const std::string text : {"", "   ", "{", "{} {}", "{}x", "hello", "{'a':1}", "[1,]", "// c\n{}"}) {
    SCOPED_TRACE(text);
    const auto result = validate_json(text);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
  }
}

TEST(ValidateJson, FindsATopLevelNumberMemberInTheSamePass) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // "ids" and "i" guard against prefix matches; the array root and the bare number have no
  // top-level member at all.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":42,"result":{"id":7}})", "42"},
      {R"({"result":{"id":7,"x":[{"id":8}]},"id":-3.5e2})", "-3.5e2"},
      {R"({"id":1,"id":2})", "2"},
      {R"({"id":1,"id":"two"})", std::nullopt},
      {R"({"id":{"id":1}})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"ids":1,"i":2})", std::nullopt},
      {R"([{"id":1}])", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto found = validate_json_number_member(c.text, "id");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, c.want);
  }
  // In both texts the id is already complete when the error comes, yet the whole call must fail.
  EXPECT_FALSE(validate_json_number_member(R"({"id":1,})", "id"));
  EXPECT_FALSE(validate_json_number_member(R"({"id":1} x)", "id"));
}

}  // namespace
}  // namespace nuvrel::base
