#include "base/format.h"
#include "base/json_read.h"
#include "base/json_writer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace nuvrel::base {
namespace {

/// `depth` arrays, or objects under the key "k", around `inner`.
std::string nested(std::size_t depth, bool objects, const std::string& inner = "1") {
  std::string out;
  out.reserve(depth * 6 + inner.size());
  for (std::size_t i = 0; i < depth; ++i) out += objects ? "{\"k\":" : "[";
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += objects ? '}' : ']';
  return out;
}

/// The indented form of nested(depth, false): one level per line.
std::string indented_arrays(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += std::string(2 * i, ' ') + "[\n";
  out += std::string(2 * depth, ' ') + "1";
  for (std::size_t i = depth; i-- > 0;) out += "\n" + std::string(2 * i, ' ') + "]";
  return out;
}

TEST(JsonParse, AcceptsNestingUpToTheLimit) {
  for (const bool objects : {false, true}) {
    for (const std::size_t depth : {std::size_t{33}, std::size_t{40}, json_read::k_max_depth}) {
      SCOPED_TRACE(testing::Message() << (objects ? "objects " : "arrays ") << depth);
      const std::string text = nested(depth, objects);
      auto doc = json_read::parse(text);
      ASSERT_TRUE(doc) << doc.error().message;
      EXPECT_EQ(to_json(*doc), text);
      auto first = json_read::parse_first(text + " trailing");
      ASSERT_TRUE(first) << first.error().message;
    }
    const auto too_deep = json_read::parse(nested(json_read::k_max_depth + 1, objects));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().message, "too deep");
  }
}

// Every walk over a value as deep as the reader allows: the writer (compact
// and indented), %v, copying and destroying. The sanitizer build runs this
// with its larger frames, on a thread of the default stack size, as the
// hub's io thread is.
TEST(JsonParse, WalksTheDeepestValueWithoutRunningOutOfStack) {
  const std::size_t depth = json_read::k_max_depth;
  std::thread([depth] {
    for (const bool objects : {false, true}) {
      auto doc = json_read::parse(nested(depth, objects));
      ASSERT_TRUE(doc);
      const boost::json::value copy = *doc;
      EXPECT_EQ(to_json(copy), nested(depth, objects));
      std::string text;
      for (std::size_t i = 0; i < depth; ++i) text += objects ? "map[k:" : "[";
      text += "1" + std::string(depth, ']');
      EXPECT_EQ(format::value(copy), text);
    }
    // Indented output grows with the square of the depth (100 MB at the
    // limit); the indented path takes the same walk, so a tenth will do.
    auto arrays = json_read::parse(nested(depth / 10, false));
    ASSERT_TRUE(arrays);
    EXPECT_EQ(to_json(*arrays, "  "), indented_arrays(depth / 10));
  }).join();
}

TEST(JsonParse, RefusesNumbersNoDoubleHolds) {
  const std::string huge = "1" + std::string(400, '0');
  const std::pair<std::string, std::string> cases[] = {
      {R"({"x":1e400})", "1e400"},
      {R"({"x":[1,-1e400]})", "-1e400"},
      {R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", "1e400"},
      {"[" + huge + "]", huge},
      {"2.5E+309", "2.5E+309"},
  };
  for (const auto& [text, number] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    for (const auto& result : {json_read::parse(text), json_read::parse_first(text)}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, "number out of range: " + number);
    }
  }
  // Numbers that round, as every decimal does, are read as before.
  for (const char* text : {"1e-400", "1.7976931348623157e308", "123456789012345678901234567890", "-0.0"}) {
    EXPECT_TRUE(json_read::parse(text)) << text;
  }
}

TEST(JsonParse, ReadsEveryDoubleToTheNearestValue) {
  // Shortest texts of doubles, each of which a fast conversion misses by one
  // unit in the last place; the writer puts out such texts, so they must
  // read back as the double that was written.
  const std::pair<const char*, double> cases[] = {
      {"1.3927926388013963e-143", 1.3927926388013963e-143},
      {"5.409760742964738e+124", 5.409760742964738e+124},
      {"-2.128409656321987e-239", -2.128409656321987e-239},
      {"[0.1,6.689921856898562e-217]", 6.689921856898562e-217},
      {"5e-324", 5e-324},
      {"1e-400", 0.0},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto v = json_read::parse(text);
    ASSERT_TRUE(v) << v.error().message;
    const double got = v->is_array() ? v->get_array().back().get_double() : v->get_double();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(to_json(*v).find(format_json_double(expected)) != std::string::npos, true);
  }
  EXPECT_TRUE(std::signbit(json_read::parse("-0.0")->get_double()));
}

TEST(JsonParse, ReadsLoneSurrogateEscapesAsReplacementCharacters) {
  // What a browser's JSON.stringify writes for texts cut inside an emoji.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, "\ud83d\ude00"
  const std::pair<std::string, std::string> cases[] = {
      {R"("cut \ud83d")", "cut " + fffd},
      {R"("\ude00 first")", fffd + " first"},
      {R"("\uD83D\uDE00")", grin},
      {R"("\ud83d\ud83d\ude00")", fffd + grin},
      {R"("\ud83d\u0041")", fffd + "A"},
      {R"("\ud83d\n")", fffd + "\n"},
      {R"("\ud83dx\udbff")", fffd + "x" + fffd},
      {R"("\\ud83d")", "\\ud83d"},
      {R"("\\\ud83d")", "\\" + fffd},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto v = json_read::parse(text);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(std::string(v->get_string()), expected);
  }
  // In keys and deep inside a document, also when only its first value is read.
  auto doc = json_read::parse_first(R"({"id":3,"result":{"k\udc00":["\ud800"]}} trailing)");
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(to_json(*doc), R"({"id":3,"result":{"k)" + fffd + R"(":[")" + fffd + R"("]}})");
  // Other faults of the document are still named.
  for (const char* broken : {R"(["\ud83d",])", R"({"x":"\ud83d","y":1e400})", R"("\ud83")"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(json_read::parse(broken));
  }
}

}  // namespace
}  // namespace nuvrel::base
