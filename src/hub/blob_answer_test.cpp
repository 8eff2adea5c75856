// Reading download_file's answer in one pass: whatever it takes it must read
// exactly as the thorough reading (document, result text, base64_decode)
// does, and it must leave every unusual answer to that reading.

#include "hub/blob_answer.h"

#include "base/base64.h"
#include "base/json_read.h"
#include "hub/bridge.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>

namespace nuvrel::hub {
namespace {

namespace json = boost::json;

/// The envelope around a tool result whose only item has `text`.
std::string envelope(std::string_view text) {
  return R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":)" +
         json::serialize(json::string(text)) + "}]}}";
}

/// The thorough reading, as the download endpoint falls back to it.
std::optional<DownloadedFile> read_thoroughly(const std::string& raw) {
  auto text = parse_tool_result_text(raw);
  if (!text) return std::nullopt;
  auto doc = base::json_read::parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto& o = doc->get_object();
  DownloadedFile file;
  std::string guid;
  std::int64_t size = 0;
  if (!base::json_read::get(o, "filename", file.filename) || !base::json_read::get(o, "mime_type", file.mime_type) ||
      !base::json_read::get(o, "blob_guid", guid) || !base::json_read::get(o, "size", size)) {
    return std::nullopt;
  }
  const auto* data = o.if_contains("data_base64");
  if (data == nullptr || !data->is_string()) return std::nullopt;
  auto bytes = base::base64_decode(data->get_string());
  if (!bytes) return std::nullopt;
  file.bytes = std::move(*bytes);
  return file;
}

TEST(BlobAnswer, TakesPlainSuccessesAsTheThoroughReadingDoes) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 31 % 256);
  const std::string data = base::base64_encode(bytes);
  const std::string blob = R"({"blob_guid":"g","filename":"a.bin","mime_type":"x/y","size":3000,"data_base64":")" +
                           data + "\"}";
  const std::string cases[] = {
      envelope(blob),
      // Members nobody reads, with strings and containers that look like the
      // ones that matter, at every level.
      R"({"extra":{"text":"no","content":[1]},"jsonrpc":"2.0","id":7,"result":{"meta":[{"text":"x"}],)"
      R"("isError":false,"content":[{"type":"text","annotations":{"text":"y"},"text":)" +
          json::serialize(json::string(R"({"note":"not a name","list":[{"data_base64":"QQ=="}],"filename":"a.bin",)"
                                       R"("other":"z","mime_type":null,"size":null,"data_base64":")" +
                                       data + "\"}")) +
          "}]},\"error\":null}",
      // Escapes in the names and in the base64 itself ("\/" is a "/").
      envelope(R"({"filename":"caf\u00e9 \"q\".txt","mime_type":"text/plain","data_base64":")" + data.substr(0, 8) +
               R"(\/\/\/\/)" + "\"}"),
      envelope(R"({"filename":"","mime_type":"","data_base64":""})"),
      // Escapes at the envelope's level, which the text's own reader undoes.
      R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"filename\":\"caf\u00e9 )"
      R"(\\\"q\\\" \u20ac \u0041\",\"mime_type\":\"a\/b\",\"data_base64\":\"aGk=\"}\n"}]}})",
      "{\"result\":{\"content\":[{\"text\":" + json::serialize(json::string(
          "{\"filename\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\",\"data_base64\":\"" + data + "\"}")) + "}]}}",
  };
  for (const auto& raw : cases) {
    SCOPED_TRACE(raw.substr(0, 160));
    const auto fast = read_downloaded_file(raw);
    const auto thorough = read_thoroughly(raw);
    ASSERT_TRUE(fast);
    ASSERT_TRUE(thorough);
    EXPECT_EQ(fast->filename, thorough->filename);
    EXPECT_EQ(fast->mime_type, thorough->mime_type);
    EXPECT_EQ(fast->bytes, thorough->bytes);
  }
  EXPECT_EQ(read_downloaded_file(cases[0])->bytes, bytes);
  EXPECT_EQ(read_downloaded_file(cases[2])->filename, "caf\xc3\xa9 \"q\".txt");
  EXPECT_EQ(read_downloaded_file(cases[4])->filename, "caf\xc3\xa9 \"q\" \xe2\x82\xac A");
  EXPECT_EQ(read_downloaded_file(cases[4])->mime_type, "a/b");
}

TEST(BlobAnswer, LeavesEveryUnusualAnswerToTheThoroughReading) {
  const std::string ok = R"({"filename":"a","mime_type":"b","data_base64":"aGk="})";
  const std::string cases[] = {
      // Failures the thorough reading names.
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-1,"message":"gone"}})",
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-1,"message":"gone"},"result":{"content":[{"type":"text","text":"{}"}]}})",
      R"({"jsonrpc":"2.0","id":7,"result":{"isError":true,"content":[{"type":"text","text":"no such blob"}]}})",
      R"({"jsonrpc":"2.0","id":7,"result":{"content":[]}})",
      R"({"jsonrpc":"2.0","id":7,"result":null})",
      R"({"jsonrpc":"2.0","id":7})",
      envelope(R"({"filename":"a","mime_type":"b"})"),
      envelope(R"({"filename":"a","mime_type":"b","data_base64":"aGk"})"),
      envelope(R"({"filename":"a","mime_type":"b","data_base64":"aG!="})"),
      envelope(R"({"filename":5,"mime_type":"b","data_base64":"aGk="})"),
      envelope(R"({"filename":"a","size":1.5,"data_base64":"aGk="})"),
      envelope(R"({"filename":"a","data_base64":null})"),
      envelope("not json"),
      envelope(ok + " x"),
      envelope(ok).substr(0, 40),
      R"({"jsonrpc":5,"id":7,"result":{"content":[{"type":"text","text":"{}"}]}})",
      // Answers the thorough reading takes, in forms left to it.
      envelope(R"({"filename":"a","mime_type":"b","data_base64":"aGVs\r\nbG8="})"),
      envelope(R"({"filename":"a","data_base64":"aGk=","data_base64":"aGk="})"),
      envelope(R"({"filename":"a","size":18446744073709551615,"data_base64":"aGk="})"),
      R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":)" + json::serialize(json::string(ok)) +
          R"(},{"type":"text","text":"more"}]}})",
      R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":)" + json::serialize(json::string(ok)) +
          R"(}]},"result":{"content":[]}})",
      R"({"id":7,"result":{"content":[{"text":"{\"filename\":\"\ud83d\ude00\",\"data_base64\":\"\"}"}]}})",
      // Not JSON at all: a raw control character, a byte outside UTF-8, a cut escape.
      "{\"id\":7,\"result\":{\"content\":[{\"text\":\"{\\\"data_base64\\\":\\\"\\\"}\t\"}]}}",
      "{\"id\":7,\"result\":{\"content\":[{\"text\":\"{\\\"data_base64\\\":\\\"\\\"}\xff\"}]}}",
      "{\"id\":7,\"result\":{\"content\":[{\"text\":\"{\\\"data_base64\\\":\\\"\\\"}\\u00\"}]}}",
      "{\"id\":7,\"result\":{\"content\":[{\"text\":\"{}\"}]},\"x\":}",
  };
  for (const auto& raw : cases) {
    SCOPED_TRACE(raw);
    EXPECT_FALSE(read_downloaded_file(raw));
  }
}

}  // namespace
}  // namespace nuvrel::hub
