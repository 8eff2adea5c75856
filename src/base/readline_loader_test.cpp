/*
 * Checks that the real library loads and that its function and variable pointers act on the same
 * state, then that unusable libraries are refused with a precise reason.
 */
#include "base/readline_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvrel::base {
namespace {

TEST(ReadlineLoader, LoadsTheLibraryOfThisBuild) {
  const auto readline = readline_library();
  ASSERT_TRUE(readline) << readline.error().message;
  // The variables are the library's own: they show what its functions did.
  const Readline& rl = **readline;
  rl.replace_line("page list", 0);
  EXPECT_EQ(*rl.end, 9);
  EXPECT_EQ(std::string(*rl.line_buffer), "page list");
  // The line buffer belongs to the whole process, so it is emptied again for whatever runs next.
  rl.replace_line("", 0);
}

struct UnusableCase {
  const char* name;
  const char* soname;
  const char* reason;
};

TEST(ReadlineLoader, SaysWhyALibraryCannotServe) {
  const UnusableCase cases[] = {
      {"missing library", "libnuvrel-no-such-readline.so.8",
       "libnuvrel-no-such-readline.so.8: cannot open shared object file"},
      {"library without readline's functions", "libc.so.6", "undefined symbol: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The probe is used because readline_library would repeat the outcome of its first call.
    // libc.so.6 does open, but fails at the first symbol bound, add_history.
    const auto status = probe_readline_library(c.soname);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message.starts_with("cannot load the line editor library: ")) << status.error().message;
    EXPECT_NE(status.error().message.find(c.reason), std::string::npos) << status.error().message;
  }
}

}  // namespace
}  // namespace nuvrel::base
