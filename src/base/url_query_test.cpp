/*
 * Checks the two query functions against fixed tables, then feeds the escaped form of a value back
 * to the reader to show that the two agree.
 */
#include "base/url_query.h"

#include <gtest/gtest.h>

namespace nuvrel::base {
namespace {

TEST(UrlQuery, EscapesEveryReservedByte) {
  EXPECT_EQ(query_escape("Team Notes & more"), "Team+Notes+%26+more");
  EXPECT_EQ(query_escape("AZaz09-_.~"), "AZaz09-_.~");
  // The "%" must itself become "%25", or the reader would take it for the start of an escape.
  EXPECT_EQ(query_escape("a/b?c=d#e+f%'\""), "a%2Fb%3Fc%3Dd%23e%2Bf%25%27%22");
  EXPECT_EQ(query_escape("\xc3\xa9\n"), "%C3%A9%0A");
  EXPECT_EQ(query_escape(""), "");
}

TEST(UrlQuery, ReadsTheFirstDecodedValue) {
  struct Case {
    const char* query;
    const char* key;
    const char* value;
  };
  // An empty first value still wins over a later pair, while an unreadable pair gives way to the
  // next: "blob=%zz&blob=ok" yields "ok".
  const Case cases[] = {
      {"workspace=Team+Notes+%26+more&blob=b1", "workspace", "Team Notes & more"},
      {"workspace=w&blob=b1", "blob", "b1"},
      {"blob=&blob=second", "blob", ""},
      {"blob&x=1", "blob", ""},
      {"x=1", "blob", ""},
      {"", "blob", ""},
      {"b%6Cob=%e2%82%ac", "blob", "\xe2\x82\xac"},
      {"blob=%zz&blob=ok", "blob", "ok"},
      {"blob=50%", "blob", ""},
      {"blob=a;b&blob=c", "blob", "c"},
      {"&&blob=x&", "blob", "x"},
      {"blob==x", "blob", "=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(query_value(c.query, c.key), c.value);
  }
  EXPECT_EQ(query_value("filename=" + query_escape("a b&c=d.txt"), "filename"), "a b&c=d.txt");
}

}  // namespace
}  // namespace nuvrel::base
