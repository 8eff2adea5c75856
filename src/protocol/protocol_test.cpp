/*
 * Checks the JSON-RPC envelope, the MCP records and the raw member lookup by comparing exact text,
 * so member order, escaping and omitted members are part of what is tested. Most inputs are
 * literals run through a parser, a writer or both. Several tests pit two routes to the same answer
 * against each other: one buffer or two, copying or moving, reading from text or from a parsed
 * value. Where a route consumes its input, the other has to run first or work on a copy.
 */
#include "protocol/jsonrpc.h"
#include "protocol/mcp.h"
#include "protocol/raw_json.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::protocol {
namespace {

namespace json = boost::json;

// Only a null id counts as absent; 0 and "" are real ids and must be written, or the peer could
// not match its answer. The large id is 2^64 - 1, which fits neither a signed 64-bit integer nor a
// double exactly. The odd spacing in the last case shows that params are not reformatted.
TEST(JsonRpcRequestTest, WritesMembersInOrderAndOmitsEmptyOnes) {
  struct Case {
    const char* name;
    JsonRpcRequest request;
    const char* want;
  };
  const Case cases[] = {
      {"no id", {"2.0", nullptr, "ping", ""}, R"({"jsonrpc":"2.0","method":"ping"})"},
      {"id zero", {"2.0", 0, "ping", ""}, R"({"jsonrpc":"2.0","id":0,"method":"ping"})"},
      {"empty string id", {"2.0", "", "ping", ""}, R"({"jsonrpc":"2.0","id":"","method":"ping"})"},
      {"large id", {"2.0", json::value(std::uint64_t{18446744073709551615u}), "x", ""},
       R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"x"})"},
      {"raw params kept", {"2.0", 3, "tools/call", R"({ "b":1,  "a":2 })"},
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{ "b":1,  "a":2 }})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(c.request), c.want) << c.name;
    // In two parts around its own params, a request reads the same.
    JsonRpcRequest taken = c.request;
    // `to_json_parts` consumes its request, hence the copy. Only the joined text is compared, not
    // where the split falls.
    const auto parts = to_json_parts(std::move(taken));
    EXPECT_EQ(parts.head + parts.rest, c.want) << c.name;
  }
}

// The body has a leading space and trailing text, both of which must be tolerated. 1.50 would lose
// its zero if the params were written anew from a parsed number. The id is odd and above 2^53, so
// a detour through a double would alter it.
TEST(JsonRpcRequestTest, ParsesFirstValueAndKeepsRawParams) {
  auto r = parse_request(R"( {"jsonrpc":"2.0","id":12345678901234567,"method":"m","params":{"z":1,"a":[1.50]}} trailing)");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->params, R"({"z":1,"a":[1.50]})");
  EXPECT_EQ(json::serialize(r->id), "12345678901234567");

  struct Bad {
    const char* body;
  };
  for (const Bad& b : {Bad{""}, Bad{"not json"}, Bad{"[1,2]"}, Bad{"5"}, Bad{R"({"method":5})"},
                       Bad{R"({"jsonrpc":2})"}}) {
    EXPECT_FALSE(parse_request(b.body)) << b.body;
  }
  // Null params must look the same as missing ones: empty text, not the four letters "null".
  auto null_params = parse_request(R"({"jsonrpc":"2.0","method":"m","params":null})");
  ASSERT_TRUE(null_params);
  EXPECT_EQ(null_params->params, "");
}

TEST(JsonRpcResponseTest, RoundTripKeepsRawResultAndError) {
  auto r = parse_response(R"({"jsonrpc":"2.0","id":5.7,"result":{"content":[{"type":"text","text":"9007199254740993"}]}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->result, R"({"content":[{"type":"text","text":"9007199254740993"}]})");
  EXPECT_TRUE(r->id.is_double());

  auto e = parse_response(R"({"id":"x","error":{"code":-32601,"message":"Method not found","data":{"b":1}}})");
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->error);
  EXPECT_EQ(e->error->code, -32601);
  // The answer parsed above carries no `jsonrpc` member and is still accepted, so the version is
  // filled in before the envelope is written.
  e->jsonrpc = "2.0";
  EXPECT_EQ(to_json(*e), R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Method not found","data":{"b":1}}})");

  EXPECT_FALSE(parse_response(R"({"error":"boom"})"));
  EXPECT_FALSE(parse_response(""));
  // Unlike a request body, a response must be one whole document, so text after it is an error.
  EXPECT_FALSE(parse_response("{} extra"));
}

// The arguments go in as z, a, n and come out as a, n, z, with <, & and > escaped.
// 123456789012345678 lies beyond 2^53 and must keep every digit. The last cases set an empty text
// item, which keeps `text`, against an empty image item, which drops it.
TEST(McpRecordsTest, WriteRules) {
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  ToolCallParams params{"search", {}};
  ToolCallParams with_args{"search", json::parse(R"({"z":1,"a":"<&>","n":123456789012345678})").as_object()};
  ToolCallResult empty_result;
  ContentItem image{"image", "", {}};
  const Case cases[] = {
      {"params without arguments", to_json(params), R"({"name":"search"})"},
      {"arguments sorted and exact", to_json(with_args),
       R"({"name":"search","arguments":{"a":"\u003c\u0026\u003e","n":123456789012345678,"z":1}})"},
      {"no content is null", to_json(empty_result), R"({"content":null})"},
      {"empty text item keeps text", to_json(text_result("")), R"({"content":[{"type":"text","text":""}]})"},
      {"error flag", to_json(text_result("bad", true)), R"({"content":[{"type":"text","text":"bad"}],"isError":true})"},
      {"other kinds drop empty text", to_json(image), R"({"type":"image"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// `annotations`, `$schema` and `nextCursor` have no field in the records and disappear.
// "additionalProperties":false is read but not written, since false is the default.
TEST(McpRecordsTest, ToolDescriptorIsReduced) {
  auto r = parse_tools_list_result(R"({"tools":[{"name":"t","description":"d","annotations":{"x":1},
      "inputSchema":{"type":"object","properties":{"q":{"type":"string"}},"required":["q"],
      "additionalProperties":false,"$schema":"x"}}],"nextCursor":"c"})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(to_json(*r),
            R"({"tools":[{"name":"t","description":"d","inputSchema":{"type":"object","properties":{"q":{"type":"string"}},"required":["q"]}}]})");
}

TEST(McpRecordsTest, ResultReadingKeepsRichItemsAndChecksTypes) {
  auto r = parse_tool_call_result(
      R"({"content":[{"type":"image","data":"AAAA","mimeType":"image/png","text":"alt"},{"type":"text","text":"hi","_meta":{}}]})");
  ASSERT_TRUE(r);
  // In the image item `text` moves ahead of `data`, because it is written before the extra
  // members. The text item loses `_meta`.
  EXPECT_EQ(to_json(*r), R"({"content":[{"type":"image","text":"alt","data":"AAAA","mimeType":"image/png"},{"type":"text","text":"hi"}]})");
  // The value form reads the same, whether it copies or moves the payloads.
  auto doc = json::parse(R"({"content":[{"type":"audio","data":"UklG","mimeType":"audio/wav"}]})");
  // The copying read has to come first: the moving one takes the payload out of `doc`.
  const auto copied = read_tool_call_result(doc);
  const auto moved = read_tool_call_result(std::move(doc));
  ASSERT_TRUE(copied && moved);
  EXPECT_EQ(to_json(*copied), R"({"content":[{"type":"audio","data":"UklG","mimeType":"audio/wav"}]})");
  EXPECT_EQ(to_json(*moved), to_json(*copied));
  EXPECT_FALSE(parse_tool_call_result(R"({"content":[{"type":"image","text":7}]})"));
  EXPECT_FALSE(parse_tool_call_result(R"({"content":"x"})"));
  EXPECT_FALSE(parse_tool_call_result(R"({"isError":"yes"})"));
  EXPECT_FALSE(parse_tool_call_params(R"("just a string")"));
  EXPECT_FALSE(parse_tool_call_params(R"({"name":"x","arguments":[1]})"));
  EXPECT_FALSE(parse_initialize_params(R"("2025-11-25")"));
  // The client's version is missing and "1" is not a version the hub serves, yet the read
  // succeeds; choosing a version is left to `negotiate_protocol_version`.
  EXPECT_TRUE(parse_initialize_params(R"({"protocolVersion":"1","capabilities":{"roots":{}},"clientInfo":{"name":"c"}})"));
}

// A tool call reads its params from the request's parsed value; that must
// accept, refuse and read exactly what the text reader does.
TEST(McpRecordsTest, ToolCallParamsFromTheRequestReadAsFromText) {
  const char* const cases[] = {
      R"({"name":"search","arguments":{"z":1,"a":[1.50],"q":"<&>"}})",
      R"({"name":"t"})",
      R"({"name":"t","arguments":null})",
      R"({"name":"t","arguments":{}})",
      R"({})",
      R"([])",
      R"({"name":5})",
      R"({"name":"t","arguments":[1]})",
      R"({"name":"t","arguments":"x"})",
      R"("just a string")",
      R"({"arguments":{"n":123456789012345678},"extra":true})",
  };
  for (const char* params : cases) {
    const std::string body =
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)") + params + "}";
    auto request = parse_request(body);
    // The request has to parse even for params such as [] or a plain string: the envelope takes
    // any JSON value, and only the tool call readers refuse these.
    ASSERT_TRUE(request) << params;
    // None of the cases is a bare null, because `parsed_params` is null then and could not be told
    // from absent params. That case is checked after the loop.
    ASSERT_FALSE(request->parsed_params.is_null()) << params;
    const auto from_text = parse_tool_call_params(request->params);
    const auto from_value = read_tool_call_params(std::move(request->parsed_params));
    // Stops the test on a mismatch, since the lines below use the error or the value of both
    // results.
    ASSERT_EQ(bool(from_text), bool(from_value)) << params;
    if (!from_text) {
      EXPECT_EQ(from_value.error().message, from_text.error().message) << params;
      continue;
    }
    EXPECT_EQ(to_json(*from_value), to_json(*from_text)) << params;
  }
  auto absent = parse_request(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":null})");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->parsed_params.is_null());
}

// Served versions come back as asked. The rest fall back to the newest one: an empty string, dates
// before and after the range, and a served version with a stray space.
TEST(McpRecordsTest, ProtocolVersionNegotiation) {
  for (const char* served : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
    EXPECT_EQ(negotiate_protocol_version(served), served);
  }
  for (const char* other : {"", "2024-10-07", "2026-01-01", "2025-06-18 "}) {
    EXPECT_EQ(negotiate_protocol_version(other), "2025-11-25") << other;
  }
}

// Instructions are empty here and must not show up in the text. Reading that text back must
// restore the nested `listChanged` flag.
TEST(McpRecordsTest, InitializeResultShape) {
  InitializeResult r{"2025-11-25", ServerCapability{ToolsCapability{true}}, ServerInfo{"nuvrelcli", "0.4.0-dev"}, ""};
  EXPECT_EQ(to_json(r),
            R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{"listChanged":true}},"serverInfo":{"name":"nuvrelcli","version":"0.4.0-dev"}})");
  auto back = parse_initialize_result(to_json(r));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->capabilities.tools && back->capabilities.tools->list_changed);
}

// The `result` inside `a` must not be found, and of the two at top level the last one wins. The
// string holds braces and an escaped quote, which would upset a scan that counted brackets inside
// strings. 2.50e1 comes back as written, not as a number.
TEST(RawJsonTest, FindsTopLevelMembersOnly) {
  const std::string_view doc = R"({"a":{"result":1},"s":"}\"{","result" : [1,{"x":"]"}] ,"result":2.50e1})";
  EXPECT_EQ(raw_json::member(doc, "result"), "2.50e1");
  EXPECT_EQ(raw_json::member(doc, "a"), R"({"result":1})");
  EXPECT_EQ(raw_json::member(doc, "s"), R"("}\"{")");
  EXPECT_FALSE(raw_json::member(doc, "x"));
  EXPECT_EQ(raw_json::member(R"({"re\u0073ult":true})", "result"), "true");
  EXPECT_FALSE(raw_json::member("[1]", "a"));
  // Runs of backslashes before a quote: an odd run escapes it.
  EXPECT_EQ(raw_json::member(R"({"s":"a\\","t":1})", "t"), "1");
  // Three backslashes stand before the first inner quote and one before each of the next two, so
  // all of these are escaped and the "t" among them is still string text. The real member is the
  // one with 3.
  EXPECT_EQ(raw_json::member(R"({"s":"a\\\",\"t\":2","t":3})", "t"), "3");
  EXPECT_EQ(raw_json::member(R"({"s":"\\\\","t":4})", "t"), "4");
}

}  // namespace
}  // namespace nuvrel::protocol
