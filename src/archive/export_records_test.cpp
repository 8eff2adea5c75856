/*
 * Pins down the exact text that the export records accept and produce. The time tests call
 * normalize_rfc3339 directly, and the others parse a JSON text and compare either the rewritten
 * output character by character or the error message. The inputs deliberately differ from the
 * canonical form in member order, unknown members, nulls and number spelling, so that one
 * comparison shows several rewriting rules at once.
 */
#include "archive/export_records.h"

#include "archive/rfc3339.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::archive {
namespace {

TEST(Rfc3339, NormalizesFractionAndZone) {
  struct Case {
    std::string in, out;
  };
  // Trailing zeros of a fraction go, as in .250 to .25, and a fraction of zeros vanishes with its
  // dot. Digits past the ninth are cut. A zero offset of either sign becomes Z, while +01:00 stays
  // as it is: the time is not converted to UTC.
  const Case cases[] = {
      {"2026-03-04T05:06:07Z", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07.250+01:00", "2026-03-04T05:06:07.25+01:00"},
      {"2026-03-04T05:06:07.000Z", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07.123456789123-05:30", "2026-03-04T05:06:07.123456789-05:30"},
      {"2026-03-04T05:06:07+00:00", "2026-03-04T05:06:07Z"},
      {"2024-02-29T23:59:59-00:00", "2024-02-29T23:59:59Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_rfc3339(c.in).value(), c.out) << c.in;
  // Beyond broken shapes, the list has impossible values: month 13, 29 February in the non-leap
  // year 2023, hour 24 and second 60. A lower-case z, an offset without its colon and a dot
  // without digits are refused too.
  for (const char* bad : {"", "2026-03-04", "2026-03-04 05:06:07Z", "2026-13-04T05:06:07Z",
                          "2023-02-29T05:06:07Z", "2026-03-04T24:00:00Z", "2026-03-04T05:06:07",
                          "2026-03-04T05:06:07.Z", "2026-03-04T05:06:07z", "2026-03-04T05:06:07+0100",
                          "2026-03-04T05:06:60Z", "2026-03-04T05:06:07Zjunk"}) {
    EXPECT_FALSE(normalize_rfc3339(bad)) << bad;
  }
  EXPECT_EQ(normalize_rfc3339("x").error().message, "invalid RFC 3339 time \"x\"");
}

TEST(ExportMeta, RewritesKnownMembersInOrder) {
  auto meta = parse_export_meta(
      R"({"custom_css":"a > b","extra":1,"key":{"is_encrypted":false,"author":"Ann"},"version":"1",)"
      R"("date":"2026-01-02T03:04:05.500Z"})");
  ASSERT_TRUE(meta) << meta.error().message;
  EXPECT_EQ(export_meta_to_json(*meta),
            "{\n"
            "  \"version\": \"1\",\n"
            "  \"date\": \"2026-01-02T03:04:05.5Z\",\n"
            "  \"key\": {\n"
            "    \"author\": \"Ann\",\n"
            "    \"enc_workspace_key_b64\": \"\",\n"
            "    \"kdf_salt\": \"\",\n"
            "    \"kdf_cost_factor\": 0,\n"
            "    \"is_encrypted\": false\n"
            "  },\n"
            "  \"custom_css\": \"a \\u003e b\"\n"
            "}");
  // Null and absent dates both give the zero time, so a rewritten meta.json has a date in either
  // case.
  EXPECT_EQ(parse_export_meta(R"({"version":"1","date":null})").value().date, k_zero_time);
  EXPECT_EQ(parse_export_meta("{}").value().date, k_zero_time);
}

TEST(ExportMeta, Errors) {
  struct Case {
    std::string text, message_prefix;
  };
  // Only prefixes are compared, because the text after "cannot decode meta.json: " for broken JSON
  // is the parser's own. The nested case shows "key: " inserted between the file name and the
  // member.
  const Case cases[] = {
      {"{", "cannot decode meta.json: "},
      {"[]", "cannot decode meta.json: not an object"},
      {R"({"version":1})", "cannot decode meta.json: member \"version\" has the wrong JSON type"},
      {R"({"key":"x"})", "cannot decode meta.json: member \"key\" has the wrong JSON type"},
      {R"({"key":{"kdf_cost_factor":"1"}})", "cannot decode meta.json: key: member \"kdf_cost_factor\""},
      {R"({"date":"yesterday"})", "cannot decode meta.json: member \"date\": invalid RFC 3339 time \"yesterday\""},
      {R"({"date":5})", "cannot decode meta.json: member \"date\" has the wrong JSON type"},
  };
  for (const auto& c : cases) {
    auto meta = parse_export_meta(c.text);
    // Has to stop the test here, since error() may only be asked of a failed result.
    ASSERT_FALSE(meta) << c.text;
    EXPECT_TRUE(meta.error().message.starts_with(c.message_prefix)) << meta.error().message;
  }
}

TEST(ExportOperations, KeepsNullsExactIntegersAndDropsUnknownMembers) {
  // The integers are chosen to expose a detour through other types. 12345678901234567890 exceeds
  // the signed 64-bit maximum but fits the unsigned range, and 9007199254740993 is 2^53 + 1, which
  // a double cannot hold. The members z, a, m inside `data` come out sorted.
  auto ops = parse_export_operations(
      R"([{"guid":"g","by_guid":null,"name":"n","sd":true,"data":{"z":12345678901234567890,"a":1.50,"m":"<"},)"
      R"("meta":"m","created_at":9007199254740993,"server_created_at":-1,"other":1},)"
      R"(null,{"by_guid":"u","data":{}}])");
  ASSERT_TRUE(ops) << ops.error().message;
  // Three, because the null element counts as an operation and is written as a record of defaults.
  ASSERT_EQ(ops->size(), 3u);
  EXPECT_EQ(export_operations_to_json(*ops),
            "[\n"
            "  {\n"
            "    \"guid\": \"g\",\n"
            "    \"by_guid\": null,\n"
            "    \"name\": \"n\",\n"
            "    \"sd\": true,\n"
            "    \"data\": {\n"
            "      \"a\": 1.5,\n"
            "      \"m\": \"\\u003c\",\n"
            "      \"z\": 12345678901234567890\n"
            "    },\n"
            "    \"meta\": \"m\",\n"
            "    \"created_at\": 9007199254740993,\n"
            "    \"server_created_at\": -1\n"
            "  },\n"
            "  {\n"
            "    \"guid\": \"\",\n"
            "    \"by_guid\": null,\n"
            "    \"name\": \"\",\n"
            "    \"sd\": false,\n"
            "    \"data\": null,\n"
            "    \"meta\": \"\",\n"
            "    \"created_at\": 0,\n"
            "    \"server_created_at\": 0\n"
            "  },\n"
            "  {\n"
            "    \"guid\": \"\",\n"
            "    \"by_guid\": \"u\",\n"
            "    \"name\": \"\",\n"
            "    \"sd\": false,\n"
            "    \"data\": {},\n"
            "    \"meta\": \"\",\n"
            "    \"created_at\": 0,\n"
            "    \"server_created_at\": 0\n"
            "  }\n"
            "]");
  // Without elements the array is written as [] with no line break, despite the indentation.
  EXPECT_EQ(export_operations_to_json(parse_export_operations("null").value()), "[]");
}

TEST(ExportOperations, Errors) {
  struct Case {
    std::string text, message;
  };
  // The second case for `data` has a good {} in front, so its message must say operation 1:
  // indexes start at 0 and count elements. 1.5 is refused for an integer member, not truncated.
  const Case cases[] = {
      {R"({"a":1})", "cannot decode operations.json: not an array"},
      {R"([1])", "cannot decode operations.json: operation 0: not an object"},
      {R"([{},{"data":[1]}])", "cannot decode operations.json: operation 1: member \"data\" has the wrong JSON type"},
      {R"([{"created_at":1.5}])",
       "cannot decode operations.json: operation 0: member \"created_at\" has the wrong JSON type"},
      {R"([{"sd":"yes"}])", "cannot decode operations.json: operation 0: member \"sd\" has the wrong JSON type"},
  };
  for (const auto& c : cases) {
    auto ops = parse_export_operations(c.text);
    ASSERT_FALSE(ops) << c.text;
    EXPECT_EQ(ops.error().message, c.message);
  }
}

}  // namespace
}  // namespace nuvrel::archive
