#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvrel::base {
namespace {

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    const std::string bytes = all.substr(0, n);
    const auto back = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  std::string out = "x";
  append_base64(out, "hi");
  EXPECT_EQ(out, "xaGk=");
}

TEST(Base64, DecodingIgnoresLineBreaksAndRefusesTheRest) {
  EXPECT_EQ(base64_decode("aGVs\r\nbG8="), std::string("hello"));
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case c : {Case{"aGVsbG8", "illegal base64 data at input byte 7"},
                       Case{"aGV!bG8=", "illegal base64 data at input byte 3"},
                       Case{"aGVsbG8=x", "illegal base64 data at input byte 8"},
                       Case{"aGVs bG8=", "illegal base64 data at input byte 4"}}) {
    SCOPED_TRACE(c.text);
    const auto r = base64_decode(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

}  // namespace
}  // namespace nuvrel::base
