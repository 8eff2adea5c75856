/*
 * Runs each word pair through edit_distance in both argument orders, so a result that depends on
 * which word comes first fails.
 */
#include "cli/suggest.h"

#include <gtest/gtest.h>

namespace nuvrel::cli {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutionsIgnoringAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // Swapped neighbours count as two edits, not one: "verison" needs two substitutions to become
  // "version".
  const Case cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"version", "version", 0},
      {"verison", "version", 2},
      {"VERSION", "version", 0},
      {"versio", "version", 1},
      {"xversion", "version", 1},
      {"kitten", "sitting", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace nuvrel::cli
