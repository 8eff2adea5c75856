/*
 * Pins down the exact text of each form, mostly with tables of inputs and expected outputs. The
 * rows gather around the points where the form changes, such as the exponent limits and 2^53. Each
 * loop uses EXPECT_EQ and streams the row's input or output, so a wrong row is named and the rows
 * after it still run.
 */
#include "base/format.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::base::format {
namespace {

TEST(Quote, EscapesWhatCannotBeSeen) {
  // The raw strings on the expected side hold backslash sequences, not the characters they denote.
  // The "nul" row passes its length, 5, because a plain literal would end at the embedded null
  // byte and lose the "x".
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", R"("")"},
      {"meeting notes", R"("meeting notes")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {"\x01\x1f\x7f", R"("\x01\x1f\x7f")"},
      {std::string_view("nul\0x", 5), R"("nul\x00x")"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      {"\u00a0\u200b\u2028\U000E0001", R"("\u00a0\u200b\u2028\U000e0001")"},
      {"bad\xff", R"("bad\xff")"},
      {"Broken", R"("Broken")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(List, WritesItemsInBrackets) {
  EXPECT_EQ(list({}), "[]");
  EXPECT_EQ(list({"a"}), "[a]");
  // The empty last item still gets its separator, hence the blank before the bracket.
  EXPECT_EQ(list({"a", "b c", ""}), "[a b c ]");
}

TEST(Number, ShortestDigitsWithExponentOutsideTheUsualRange) {
  // Rows sit on both sides of each limit: 123456 has exponent 5 and stays plain while 1e6 does
  // not; 0.0001 has exponent -4 and stays plain while 1e-5 does not. The largest and smallest
  // positive doubles cover three-digit exponents.
  const struct {
    double in;
    std::string_view out;
  } cases[] = {
      {0.0, "0"},        {-0.0, "-0"},        {1.0, "1"},          {2.5, "2.5"},
      {123456.0, "123456"}, {1e6, "1e+06"},   {1.5e7, "1.5e+07"},  {1e-5, "1e-05"},
      {0.0001, "0.0001"}, {0.00012, "0.00012"}, {0.1, "0.1"},      {-3.25, "-3.25"},
      {1234.5678, "1234.5678"}, {1e21, "1e+21"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"}, {1e100, "1e+100"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.in), c.out) << c.out;
}

TEST(Value, ShowsJsonValuesAsPropertyValues) {
  // "1000000" parses as an integer and "1e6" as a double, yet both must read "1e+06". The 64-bit
  // extremes must keep every digit, and the object rows list their keys out of order to show the
  // sorting.
  const struct {
    std::string_view json, out;
  } cases[] = {
      {R"("In Progress")", "In Progress"},
      {R"("")", ""},
      {"true", "true"},
      {"false", "false"},
      {"null", "<nil>"},
      {"1", "1"},
      {"-42", "-42"},
      {"1000000", "1e+06"},  // an integer reads as the number it is
      {"123456", "123456"},
      {"-2500000", "-2.5e+06"},
      {"0", "0"},
      {"9007199254740992", "9.007199254740992e+15"},  // 2^53: a double holds it exactly
      {"9007199254740993", "9007199254740993"},       // beyond: exact digits
      {"12345678901234567", "12345678901234567"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"1e6", "1e+06"},
      {"2.5", "2.5"},
      {"0.00001", "1e-05"},
      {R"(["a", 1, null, true])", "[a 1 <nil> true]"},
      {"[]", "[]"},
      {R"({"b": 2, "a": "x"})", "map[a:x b:2]"},
      {"{}", "map[]"},
      {R"({"tags": ["x", "y"], "meta": {"k": null}})", "map[meta:map[k:<nil>] tags:[x y]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(value(boost::json::parse(c.json)), c.out) << c.json;
}

}  // namespace
}  // namespace nuvrel::base::format
