/*
 * Checks that JSON values survive being sealed into base64 text under a symmetric key and opened
 * again, and pins the error and warning text when they cannot be. The tests climb through three
 * layers: single values, then the underscore-named members of an object changed in place, then
 * such an object held as a JSON string inside a metadata document. Round trips are compared as
 * serialised text, so a change in number form shows up too.
 */
#include "archive/value_crypt.h"

#include "archive/crypto.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "support/scoped_profile.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::archive {
namespace {

namespace json = boost::json;

const Bytes k_key(32, 0x5a);

json::value parse(std::string_view text) { return base::json_read::parse(text).value(); }

// Seals raw plaintext without the JSON step, so that tests can plant plaintexts
// encrypt_and_jsonize_value would not produce, such as an empty one or "1 2".
std::string seal_text(std::string_view plaintext) {
  return base64_encode(encrypt_symmetric(as_bytes(plaintext), k_key).value());
}

TEST(ValueCrypt, RoundTripKeepsEveryValueExactly) {
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992; the next two are
  // the largest unsigned and the smallest signed 64-bit integers.
  const char* values[] = {
      R"("text with <html> & quotes \"")", R"("")", "9007199254740993", "18446744073709551615",
      "-9223372036854775808", "2.5", "true", "null", R"({"b":[1,{"z":null,"a":"x"}],"a":1})", "[]",
  };
  for (const char* text : values) {
    const json::value clear = parse(text);
    const std::string sealed = encrypt_and_jsonize_value(clear, k_key).value();
    EXPECT_EQ(base::to_json(decrypt_encrypted_jsonized_value(json::string(sealed), k_key).value()),
              base::to_json(clear))
        << text;
  }
  // The empty string is sealed as its JSON text, two quote characters.
  const std::string sealed_empty = encrypt_and_jsonize_value(json::string(), k_key).value();
  // Undoes the base64 and the cipher but not the JSON decoding: the full decryption returns an
  // empty string for an empty plaintext too, and would hide which of the two was sealed.
  EXPECT_EQ(as_text(decrypt_symmetric(base64_decode(sealed_empty).value(), k_key).value()), "\"\"");
}

TEST(ValueCrypt, DecryptingEmptyStringsAndEmptyPlaintexts) {
  // Neither input is an error, although the first holds no nonce and the plaintext of the second
  // is not valid JSON.
  EXPECT_EQ(decrypt_encrypted_jsonized_value(json::string(), k_key).value(), json::value(""));
  EXPECT_EQ(decrypt_encrypted_jsonized_value(json::string(seal_text("")), k_key).value(), json::value(""));
}

TEST(ValueCrypt, DecryptionErrors) {
  struct Case {
    json::value value;
    std::string message_prefix;
  };
  // The cases fail at successive stages: type, base64, nonce, authentication, JSON decoding.
  // "AAAA" is valid base64 for three bytes, so it passes the second stage and fails for being
  // shorter than a nonce.
  const Case cases[] = {
      {42, "expecting string value for 42"},
      {parse(R"({"a":1})"), "expecting string value for map[a:1]"},
      {json::string("@@@@"), "error base64 decoding operation value: illegal base64 data at input byte 0"},
      {json::string("AAAA"), "error decrypting operation value: ciphernonce too short"},
      {json::string(base64_encode(encrypt_symmetric(as_bytes("1"), Bytes(32, 1)).value())),
       "error decrypting operation value: chacha20poly1305: message authentication failed"},
      {json::string(seal_text("not json")), "error decoding decrypted operation value (value=\"not json\"): "},
      {json::string(seal_text("1 2")), "error decoding decrypted operation value (value=\"1 2\"): "},
      // A number no double holds is refused, never decrypted to null.
      {json::string(seal_text("[1e400]")),
       "error decoding decrypted operation value (value=\"[1e400]\"): number out of range: 1e400"},
  };
  for (const auto& c : cases) {
    auto value = decrypt_encrypted_jsonized_value(c.value, k_key);
    ASSERT_FALSE(value) << c.message_prefix;
    EXPECT_TRUE(value.error().message.starts_with(c.message_prefix)) << value.error().message;
  }
}

TEST(OperationData, OnlyUnderscoreMembersAreTransformed) {
  const json::value original =
      parse(R"({"_a":"x","_e":"","__m":{"k":1,"j":[true]},"__empty":{},"plain":"p","n":5})");
  // A copy, because both directions rewrite the object in place and the original is needed for the
  // last comparison.
  json::object data = original.get_object();
  ASSERT_TRUE(encrypt_operation_data(data, k_key));
  EXPECT_EQ(data.at("plain"), json::value("p"));
  EXPECT_EQ(data.at("n"), json::value(5));
  EXPECT_TRUE(data.at("_a").is_string());
  // An empty string left unsealed would still pass the round trip, since decryption accepts it;
  // this check tells the two apart.
  EXPECT_NE(data.at("_e"), json::value("")) << "empty strings are sealed too";
  EXPECT_TRUE(data.at("__m").at("k").is_string());
  testing::CapturedOutput out;
  ASSERT_TRUE(decrypt_operation_data(data, k_key, "g", "n", out.file()));
  EXPECT_EQ(base::to_json(data), base::to_json(original));
  EXPECT_EQ(out.text(), "");
}

TEST(OperationData, FailuresPrintAWarningNamingTheMember) {
  struct Case {
    std::string data;
    std::string warning;
    std::string message;
  };
  // A value that fails to decrypt is both named in a warning and returned as the error, with the
  // inner key of a map in brackets. A __ member that is not a map returns an error but prints
  // nothing.
  const Case cases[] = {
      {R"({"_n":7})", "warning: failed to decrypt _n in operation g1 (record.create): expecting string value for 7\n",
       "expecting string value for 7"},
      {R"({"__m":{"k":true}})",
       "warning: failed to decrypt __m[k] in operation g1 (record.create): expecting string value for true\n",
       "expecting string value for true"},
      {R"({"__m":"text"})", "", "expecting __ key to be a map"},
  };
  for (const auto& c : cases) {
    json::object data = parse(c.data).get_object();
    testing::CapturedOutput out;
    auto ok = decrypt_operation_data(data, k_key, "g1", "record.create", out.file());
    ASSERT_FALSE(ok) << c.data;
    EXPECT_EQ(ok.error().message, c.message);
    EXPECT_EQ(out.text(), c.warning);
  }
  json::object bad_map = parse(R"({"__m":[1]})").get_object();
  EXPECT_EQ(encrypt_operation_data(bad_map, k_key).error().message, "expecting __ key to be a map");
}

TEST(RewoundMeta, OtherMetaStaysByteForByte) {
  // None of these has a top-level rewound object whose data is a string holding a JSON object:
  // data is itself an object, or text for an array, or the whole sits inside an array. The second
  // entry has spaces and unsorted keys, so parsing and rewriting it would change its bytes.
  const char* metas[] = {
      "not json",
      R"({ "b": 1, "a": 2 })",
      R"({"rewound": "x"})",
      R"({"rewound": {"data": {"_a": 1}}})",
      R"({"rewound": {"data": "[1, 2]"}})",
      R"({"rewound": {"data": "not json"}})",
      R"([1, {"rewound": {"data": "{}"}}])",
  };
  for (const char* meta : metas) {
    EXPECT_EQ(encrypt_rewound_meta(meta, k_key).value(), meta);
    EXPECT_EQ(decrypt_rewound_meta(meta, k_key).value(), meta);
  }
}

TEST(RewoundMeta, RoundTripIsCompactAndSorted) {
  const std::string meta =
      R"({ "zeta": 9007199254740993, "rewound": { "data": "{ \"_t\": \"x\", \"plain\": 1 }", "at": 2 }, "alpha": [] })";
  const std::string sealed = encrypt_rewound_meta(meta, k_key).value();
  const json::value sealed_doc = parse(sealed);
  const json::value inner = parse(std::string_view(sealed_doc.at("rewound").at("data").as_string()));
  EXPECT_TRUE(inner.at("_t").is_string());
  EXPECT_NE(inner.at("_t"), json::value("x"));
  // A document that is changed is written anew, outer and inner text alike, so it matches the
  // input in content but not in spacing or key order.
  EXPECT_EQ(decrypt_rewound_meta(sealed, k_key).value(),
            R"({"alpha":[],"rewound":{"at":2,"data":"{\"_t\":\"x\",\"plain\":1}"},"zeta":9007199254740993})");

  const std::string bad = R"({"rewound":{"data":"{\"_t\":5}"}})";
  testing::CapturedOutput out;
  EXPECT_EQ(decrypt_rewound_meta(bad, k_key, out.file()).error().message,
            "error decrypting rewound data: expecting string value for 5");
  // Metadata has no operation id or name of its own: a fixed text stands for the id, and the empty
  // name leaves "()".
  EXPECT_EQ(out.text(), "warning: failed to decrypt _t in operation (rewound meta) (): expecting string value for 5\n");
  EXPECT_EQ(encrypt_rewound_meta(R"({"rewound":{"data":"{\"__m\":1}"}})", k_key).error().message,
            "error encrypting rewound data: expecting __ key to be a map");
}

}  // namespace
}  // namespace nuvrel::archive
