#include "base/digest.h"

#include <gtest/gtest.h>

namespace nuvrel::base {
namespace {

TEST(Digest, Blake2b128InHex) {
  // The same digests as hashlib.blake2b(data, digest_size=16).
  EXPECT_EQ(digest_hex(""), "cae66941d9efbd404e4d88758ea67670");
  EXPECT_EQ(digest_hex("abc"), "cf4ab791c62b8d2b2109c90275287816");
  EXPECT_NE(digest_hex("abc"), digest_hex("abd"));
  EXPECT_EQ(digest_hex(std::string_view("a\0b", 3)).size(), 32u);
}

}  // namespace
}  // namespace nuvrel::base
