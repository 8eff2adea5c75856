/*
 * Checks base64 in both directions and holds the piecewise decoder to the results of the
 * whole-text one, except for line breaks, which only the latter takes. The stream tests share a
 * helper that cuts the text into pieces and turns both ways of failing into an empty optional.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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
  // "aGVsbG8" has no bad byte but ends inside a group, so the offset is its length, 7.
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


/// Decodes `text` with Base64Stream, fed `piece` bytes at a time.
std::optional<std::string> stream_decode(std::string_view text, std::size_t piece) {
  // The spare three bytes make up for the division rounding down: 7 characters give room for 6
  // bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  Base64Stream stream(out.data());
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!stream.feed(text.substr(at, piece))) return std::nullopt;
  }
  const auto written = stream.finish();
  // Every piece may be accepted and the text still end inside a group, which only finish()
  // reports.
  if (written < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

TEST(Base64, StreamDecodesLikeTheWholeDecoderInPiecesOfAnySize) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7919 % 256);
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 999u, 1000u}) {
    const std::string text = base64_encode(bytes.substr(0, n));
    // Small pieces split groups across calls; 4096 exceeds the longest text, 1336 characters,
    // which then arrives in one call.
    for (std::size_t piece : {1u, 2u, 3u, 5u, 7u, 4096u}) {
      SCOPED_TRACE(testing::Message() << n << " bytes in pieces of " << piece);
      EXPECT_EQ(stream_decode(text, piece), bytes.substr(0, n));
    }
  }
}

// In "aR==" the R stands for 17, whose low four bits, 0001, belong to no byte and must be refused.
TEST(Base64, StreamRefusesWhatIsNotStrictBase64) {
  // Line breaks are base64_decode's to take; the rest is not base64 at all.
  for (const char* text : {"aGVs\r\nbG8=", "aGVsbG8", "aGV!bG8=", "aGVsbG8=x", "aGVsbG8=aGk=", "aGk==", "aGk",
                           "aR==", "aGm=", "=aGk", "a===", "aGVs bG8="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(stream_decode(text, 3), std::nullopt);
    EXPECT_EQ(stream_decode(text, 64), std::nullopt);
  }
}

}  // namespace
}  // namespace nuvrel::base
