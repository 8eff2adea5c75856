/*
 * Checks the writer's output byte for byte, mostly by parsing JSON text with json_read,
 * serialising the value again and comparing the result. The string and double helpers and the
 * chained record calls are also driven directly, without a parse. The last two tests turn to
 * json_read itself: typed field lookup and how input after the first value is treated.
 */
#include "base/json_writer.h"

#include "base/json_read.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::base {
namespace {

// The text must be valid JSON, since the parse result is dereferenced without a check.
std::string compact(std::string_view json_text) {
  return to_json(*json_read::parse(json_text));
}

TEST(JsonWriter, EscapesAndNumbers) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it fails if integers ever pass
  // through one. "B" sorts before "a" because keys compare by byte, 0x42 before 0x61.
  const Case cases[] = {
      {R"("<a href='x'>&</a>")", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"\"\xE2\x80\xA8 \xE2\x80\xA9\"", R"("\u2028 \u2029")"},
      {R"("a\nb\rc\td\u0001\u001f\"\\")", R"("a\nb\rc\td\u0001\u001f\"\\")"},
      {R"("é 漢 😀")", R"("é 漢 😀")"},
      {"9007199254740993", "9007199254740993"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1e21", "1e+21"},
      {"1e-7", "1e-7"},
      {"0.1", "0.1"},
      {"100.0", "100"},
      {"1e-6", "0.000001"},
      {"-2.5e-10", "-2.5e-10"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"b":1,"a":[],"B":{"z":null,"y":true}})", R"({"B":{"y":true,"z":null},"a":[],"b":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(c.input), c.expected) << c.input;
}

TEST(JsonWriter, ShortestDoubleInPlainNotation) {
  // Still below 1e21, so plain: the 17 shortest digits 12345678901234568 are padded with four
  // zeros to keep the magnitude.
  EXPECT_EQ(format_json_double(123456789012345678901.0), "123456789012345680000");
  EXPECT_EQ(format_json_double(-0.000123), "-0.000123");
  EXPECT_EQ(format_json_double(1.5e300), "1.5e+300");
  EXPECT_EQ(format_json_double(0.0), "0");
}

TEST(JsonWriter, InvalidUtf8BecomesReplacement) {
  std::string out;
  // The literal is split so that the b is not read as part of the hex escape. The stray 0xFF and
  // the cut-off lead byte 0xC3 each give one replacement.
  append_json_string(out, std::string("a\xFF" "b\xC3", 4));
  EXPECT_EQ(out, R"("a\ufffdb\ufffd")");
  out.clear();
  append_json_string(out, "\xED\xA0\x80");  // an encoded surrogate
  EXPECT_EQ(out, R"("\ufffd\ufffd\ufffd")");
}

TEST(JsonWriter, Indentation) {
  const auto v = *json_read::parse(R"({"b":1,"a":[],"c":{},"d":[1,{"x":"y"}]})");
  EXPECT_EQ(to_json(v, "  "),
            "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": {},\n  \"d\": [\n    1,\n    {\n      \"x\": \"y\"\n    }\n  ]\n}");
  EXPECT_EQ(to_json(*json_read::parse(R"({"k":[true]})"), "\t"), "{\n\t\"k\": [\n\t\ttrue\n\t]\n}");
}

TEST(JsonWriter, RecordsKeepDeclaredOrder) {
  JsonWriter w;
  // The raw member keeps z before a; only value() sorts.
  w.begin_object().key("jsonrpc").string("2.0").key("id").integer(1).key("result").raw(R"({"z":1,"a":2})").end_object();
  EXPECT_EQ(w.str(), R"({"jsonrpc":"2.0","id":1,"result":{"z":1,"a":2}})");
}

TEST(JsonRead, LenientRecordReading) {
  const auto v = *json_read::parse(R"({"s":"x","n":null,"i":5,"f":1.5,"b":true,"extra":[1]})");
  const auto& o = v.get_object();
  std::string s, missing = "keep", null_str;
  EXPECT_TRUE(json_read::get(o, "s", s));
  EXPECT_EQ(s, "x");
  // An absent key counts as success and leaves the target alone, so defaults survive; a wrong type
  // returns false.
  EXPECT_TRUE(json_read::get(o, "absent", missing));
  EXPECT_EQ(missing, "keep");
  EXPECT_TRUE(json_read::get(o, "n", null_str));
  EXPECT_EQ(null_str, "");
  std::string wrong;
  EXPECT_FALSE(json_read::get(o, "i", wrong));
  std::int64_t i = 0;
  EXPECT_TRUE(json_read::get(o, "i", i));
  EXPECT_EQ(i, 5);
  // 1.5 is refused, not truncated to 1.
  EXPECT_FALSE(json_read::get(o, "f", i));
  bool b = false;
  EXPECT_TRUE(json_read::get(o, "b", b));
  EXPECT_TRUE(b);
}

TEST(JsonRead, ParseFirstIgnoresTrailingData) {
  auto v = json_read::parse_first(R"({"a":1} {"b":2})");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->get_object().contains("a"));
  EXPECT_FALSE(json_read::parse("{} x"));
  EXPECT_FALSE(json_read::parse_first("not json"));
}

}  // namespace
}  // namespace nuvrel::base
