/*
 * Checks the property commands from the command line to the printed text, with the harness
 * answering in place of the real tools. Table cases cover list, get and set, including the exact
 * arguments sent. A harness used directly covers what one fixed answer cannot: a tool that refuses
 * one property and accepts another. The last test makes sure that a wrong number of words is
 * turned away before a tool is called.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace nuvrel::test {
namespace {

using boost::json::object;

// The expected call for one pair, with workspace W1 and page P fixed. The value is text even where
// it looks like a number, as in "1" for Priority.
ToolCall set_call(const std::string& property, const std::string& value) {
  return {"update_record_property",
          object{{"workspace", "W1"}, {"record", "P"}, {"property", property}, {"value", value}}};
}

TEST(PropertyCommands, ListAndGet) {
  // The value forms pin down the short number style: 1000000 prints as 1e+06 and 0.00001 as 1e-05,
  // while 12345678901234567890, too big for a signed 64-bit integer, keeps all its digits. Object
  // keys come out sorted, so {"b":2,"a":"y"} reads map[a:y b:2]. The name of 25 characters exceeds
  // the 20-byte column and is followed by a single space. An answer whose properties are an array
  // is printed as received.
  run_command_cases({
      {"list", {"-w", "W1", "-c", "C1", "props", "list"},
       {{"get_collection_schema", R"({"properties":[{"id":"p1","name":"Status","type":"select"}]})"}},
       "\n  Properties\n\n"
       "  Name    Type    ID  \n"
       "  ──────  ──────  ──  \n"
       "  Status  select  p1  \n\n",
       0,
       std::vector<ToolCall>{{"get_collection_schema", object{{"workspace", "W1"}, {"collection", "C1"}}}}},
      {"list needs a collection", {"-w", "W1", "property", "list"}, {},
       "  ✗ --collection / -c is required, or use 'nuvrel use collection <name>'\n", 1, std::vector<ToolCall>{}},
      {"get shows every value form",
       {"-w", "W1", "property", "get", "P"},
       {{"get_record_properties",
         R"({"properties":{)"
         R"("Status":{"id":"a","type":"text","value":"Done"},)"
         R"("Empty":{"value":""},"Nothing":{"value":null},"Missing":{},)"
         R"("Count":{"value":1000000},"Ratio":{"value":2.5},"Small":{"value":0.00001},"Id":{"value":12345678901234567890},)"
         R"("Flag":{"value":true},"Tags":{"value":["x",1,null]},"Meta":{"value":{"b":2,"a":"y"}},)"
         R"("A property of 25 chars...":{"value":"v"}}})"}},
       "\n"
       "  Status               Done\n"
       "  Empty                (empty)\n"
       "  Nothing              (empty)\n"
       "  Missing              (empty)\n"
       "  Count                1e+06\n"
       "  Ratio                2.5\n"
       "  Small                1e-05\n"
       "  Id                   12345678901234567890\n"
       "  Flag                 true\n"
       "  Tags                 [x 1 <nil>]\n"
       "  Meta                 map[a:y b:2]\n"
       "  A property of 25 chars... v\n"
       "\n",
       0, std::vector<ToolCall>{{"get_record_properties", object{{"workspace", "W1"}, {"record", "P"}}}}},
      {"get one property", {"-w", "W1", "property", "get", "P", "Status"},
       {{"get_record_properties", R"({"properties":{}})"}}, "\n\n", 0,
       std::vector<ToolCall>{
           {"get_record_properties", object{{"workspace", "W1"}, {"record", "P"}, {"property", "Status"}}}}},
      {"get, answer of another shape", {"-w", "W1", "property", "get", "P"},
       {{"get_record_properties", R"({"properties":[1]})"}}, "{\"properties\":[1]}\n"},
      {"get --json", {"-w", "W1", "property", "get", "P", "--json"},
       {{"get_record_properties", R"({"properties":{"a":{"value":1}}})"}},
       "{\n  \"properties\": {\n    \"a\": {\n      \"value\": 1\n    }\n  }\n}\n"},
  });
}

TEST(PropertyCommands, SetReportsEachPair) {
  // One entry is enough for several calls of the same tool, as the case with three good pairs
  // shows.
  const auto answers = std::vector<HarnessAnswer>{{"update_record_property", "ok"}};
  // The same three pairs end with status 1 as plain text and 0 with --json. In the last case the
  // tab is escaped twice, first by quoting the pair and then by the JSON report, hence the four
  // backslashes in the literal. With no key set, "updated" is null and not an empty list.
  run_command_cases({
      {"two good pairs and a malformed one", {"-w", "W1", "property", "set", "P", "Status=Done", "Priority=1", "Broken"},
       answers,
       "  ✓ Set Status\n"
       "  ✓ Set Priority\n"
       "  ✗ Invalid format: \"Broken\" (expected Key=Value)\n"
       "\n",
       1, std::vector<ToolCall>{set_call("Status", "Done"), set_call("Priority", "1")}},
      {"the same with --json ends well", {"-w", "W1", "--json", "property", "set", "P", "Status=Done", "Priority=1", "Broken"},
       answers,
       "{\n  \"errors\": [\n    \"Invalid format: \\\"Broken\\\" (expected Key=Value)\"\n  ],\n"
       "  \"updated\": [\n    \"Status\",\n    \"Priority\"\n  ]\n}\n",
       0},
      {"empty value, empty key, a second equals sign", {"-w", "W1", "property", "set", "P", "k=", "=v", "a=b=c"},
       answers, "  ✓ Set k\n  ✓ Set \n  ✓ Set a\n\n", 0,
       std::vector<ToolCall>{set_call("k", ""), set_call("", "v"), set_call("a", "b=c")}},
      {"nothing updated: updated is null", {"-w", "W1", "--json", "property", "set", "P", "bad\tpair"}, {},
       "{\n  \"errors\": [\n    \"Invalid format: \\\"bad\\\\tpair\\\" (expected Key=Value)\"\n  ],\n"
       "  \"updated\": null\n}\n",
       0, std::vector<ToolCall>{}},
  });

  CommandHarness h;
  // The reply depends on the arguments, so a single run can hold both a refused and an accepted
  // property.
  h.answer_with("update_record_property", [](const object& arguments) -> base::Result<std::string> {
    if (arguments.at("property") == "Locked") return base::fail("property is read-only");
    return std::string("ok");
  });
  // Refused, accepted and malformed, in this order, so the output below shows both that the loop
  // goes on and that successes are printed first.
  const auto r = h.run({"-w", "W1", "property", "set", "P", "Locked=1", "Open=2", "x"});
  EXPECT_EQ(r.out,
            "  ✓ Set Open\n"
            "  ✗ Locked: property is read-only\n"
            "  ✗ Invalid format: \"x\" (expected Key=Value)\n"
            "\n");
  // One success does not make up for the failures.
  EXPECT_EQ(r.exit_code, 1);
}

TEST(PropertyCommands, ArgumentCounts) {
  CommandHarness h;
  // Wrong counts are reported on the error stream, unlike the failures above, which appear in the
  // normal output.
  const auto none = h.run({"-w", "W1", "property", "get"});
  // Compares just the start, which leaves open what follows the message.
  EXPECT_TRUE(none.err.starts_with("Error: accepts between 1 and 2 arg(s), received 0\n")) << none.err;
  const auto one = h.run({"-w", "W1", "property", "set", "P"});
  EXPECT_TRUE(one.err.starts_with("Error: requires at least 2 arg(s), only received 1\n")) << one.err;
  // Covers both runs, as they share the harness.
  EXPECT_TRUE(h.calls().empty());
}

}  // namespace
}  // namespace nuvrel::test
