/*
 * Checks reading, creating, unwrapping and writing of the key record, both against known answers
 * from a fixture meta.json and by round trip. fixture_key supplies a good record; the first test
 * unwraps it to a known key, and the error test breaks copies of it. Records made with a fresh
 * random key cover the creating side, where only lengths, flags and the round trip can be
 * predicted. The last test feeds small JSON objects to the reader alone.
 */
#include "archive/export_key.h"

#include "archive/crypto.h"
#include "archive/webapp_fixture_test.h"
#include "base/json_read.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::archive {
namespace {

// Goes through the same parser and reader as real input, so the tests that unwrap this record also
// depend on read_export_key filling its fields.
ExportKeyJsonV1 fixture_key() {
  const auto meta = base::json_read::parse(fixture::k_meta_json).value();
  return read_export_key(meta.at("key").as_object(), "meta.json").value();
}

TEST(ExportKey, UnwrapsTheWebAppsRecordWithItsOwnCostFactor) {
  const ExportKeyJsonV1 key = fixture_key();
  // The fixture uses N = 1024 while created records use 32768, so the unwrapping below succeeds
  // only if N is taken from the record.
  EXPECT_EQ(key.kdf_cost_factor, 1024);
  auto workspace_key = get_workspace_key_bytes_from_export_key(key, fixture::k_password);
  ASSERT_TRUE(workspace_key) << workspace_key.error().message;
  EXPECT_EQ(to_hex(*workspace_key), fixture::k_workspace_key_hex);
  // The password is trimmed before derivation.
  std::string padded = "\t " + std::string(fixture::k_password) + "\u3000";
  // U+3000 is the ideographic space, so the trimming has to cover Unicode white space as well as
  // the ASCII tab and space.
  EXPECT_TRUE(get_workspace_key_bytes_from_export_key(key, padded));
}

TEST(ExportKey, CreatedRecordRoundTripsAndIsWrittenInOrder) {
  const Bytes workspace_key = generate_random_bytes(32).value();
  auto record = create_export_key(workspace_key, "Ada", "bellowcart");
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_TRUE(record->is_encrypted);
  EXPECT_EQ(record->kdf_cost_factor, 32768);
  // Padded base64 turns 3 bytes into 4 characters: 96 characters are 70 to 72 bytes, so wrapping
  // adds 38 to 40 bytes to the 32-byte key.
  EXPECT_EQ(record->enc_workspace_key_b64.size(), 96u);
  EXPECT_EQ(record->kdf_salt.size(), 24u);
  EXPECT_EQ(get_workspace_key_bytes_from_export_key(*record, "bellowcart").value(), workspace_key);
  EXPECT_EQ(get_workspace_key_bytes_from_export_key(*record, "bellowcarts").error().message, "invalid password");

  base::JsonWriter w;
  write_json(w, ExportKeyJsonV1{"A <b>", "", "", 0, false});
  EXPECT_EQ(w.str(),
            R"({"author":"A \u003cb\u003e","enc_workspace_key_b64":"","kdf_salt":"","kdf_cost_factor":0,"is_encrypted":false})");
}

TEST(ExportKey, UnwrapErrors) {
  const ExportKeyJsonV1 good = fixture_key();
  // Changes a copy of the good record, so a case differs from a working one only in the field it
  // names.
  auto with = [&](auto change) {
    ExportKeyJsonV1 k = good;
    change(k);
    return k;
  };
  // Swapping one letter for another keeps the text valid base64. The failure then comes from
  // unwrapping, not from decoding as with "@@@@".
  std::string damaged = good.enc_workspace_key_b64;
  damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
  struct Case {
    ExportKeyJsonV1 key;
    std::string password;
    std::string message;
  };
  // The cost factors cover separate rules: 1000 is no power of two, while 1 << 30 is one but
  // exceeds the limit of 262144. In "not base64!" the space at offset 3 is the first illegal byte.
  const Case cases[] = {
      {with([](auto& k) { k.is_encrypted = false; }), "correct horse battery staple", "not encrypted"},
      {good, "wrong password!", "invalid password"},
      {with([&](auto& k) { k.enc_workspace_key_b64 = damaged; }), "correct horse battery staple", "invalid password"},
      {with([](auto& k) { k.enc_workspace_key_b64 = "AAAA"; }), "correct horse battery staple", "invalid password"},
      {good, "short", "failed to generate key: password is too short, must be at least 8 characters"},
      {with([](auto& k) { k.kdf_salt = "not base64!"; }), "correct horse battery staple",
       "failed to get salt: illegal base64 data at input byte 3"},
      {with([](auto& k) { k.kdf_salt = "AAAAAAAAAAAAAAAAAAAAAA=="; }), "correct horse battery staple",
       "failed to generate key: salt must be at least 16 bytes"},
      {with([](auto& k) { k.kdf_salt = ""; }), "correct horse battery staple",
       "failed to generate key: salt must be at least 16 bytes"},
      {with([](auto& k) { k.kdf_cost_factor = 1000; }), "correct horse battery staple",
       "failed to generate key: scrypt: N must be > 1 and a power of 2"},
      {with([](auto& k) { k.kdf_cost_factor = 0; }), "correct horse battery staple",
       "failed to generate key: scrypt: N must be > 1 and a power of 2"},
      {with([](auto& k) { k.kdf_cost_factor = std::int64_t{1} << 30; }), "correct horse battery staple",
       "failed to generate key: scrypt: N must be at most 262144, got 1073741824"},
      {with([](auto& k) { k.enc_workspace_key_b64 = "@@@@"; }), "correct horse battery staple",
       "failed to decode key: illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto key = get_workspace_key_bytes_from_export_key(c.key, c.password);
    ASSERT_FALSE(key) << c.message;
    EXPECT_EQ(key.error().message, c.message);
  }
}

TEST(ExportKey, ReadsLenientlyButRefusesWrongTypes) {
  auto read = [](std::string_view json) {
    return read_export_key(base::json_read::parse(json).value().as_object(), "meta.json");
  };
  // A null member, an unknown member and absent members are all accepted, and the fields keep
  // their defaults.
  auto empty = read(R"({"author":null,"unknown":[1]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kdf_cost_factor, 0);
  EXPECT_FALSE(empty->is_encrypted);
  EXPECT_EQ(read(R"({"kdf_cost_factor":"32768"})").error().message,
            "cannot decode meta.json: member \"kdf_cost_factor\" has the wrong JSON type");
  // Numbers are not rounded and 1 does not pass for true: a value of the wrong kind is an error,
  // unlike a missing one.
  EXPECT_FALSE(read(R"({"kdf_cost_factor":32768.5})"));
  EXPECT_FALSE(read(R"({"is_encrypted":1})"));
}

}  // namespace
}  // namespace nuvrel::archive
