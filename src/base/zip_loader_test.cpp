/*
 * Checks that this build's ZIP library can be used and that probing an unsuitable one fails with
 * the common prefix followed by the particular cause.
 */
#include "base/zip_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvrel::base {
namespace {

TEST(ZipLoader, LoadsTheLibraryOfThisBuild) {
  const auto status = zip_library();
  EXPECT_TRUE(status) << status.error().message;
}

struct UnusableCase {
  const char* name;
  const char* soname;
  const char* reason;
};

TEST(ZipLoader, SaysWhyALibraryCannotServe) {
  // The two cases fail at different steps: the first at opening the file, the second, which opens,
  // at finding libzip's functions.
  const UnusableCase cases[] = {
      {"missing library", "libnuvrel-no-such-zip.so.1", "libnuvrel-no-such-zip.so.1: cannot open shared object file"},
      {"library without libzip's functions", "libc.so.6", "undefined symbol: zip_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = probe_zip_library(c.soname);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message.starts_with("cannot load the ZIP library: ")) << status.error().message;
    EXPECT_NE(status.error().message.find(c.reason), std::string::npos) << status.error().message;
  }
}

}  // namespace
}  // namespace nuvrel::base
