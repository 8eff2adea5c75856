#include "archive/self_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nuvrel::archive {
namespace {

std::string capture(void (*run)(std::FILE*)) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  run(out);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

// The vectors were computed by tools/export_vectors; passing here means our
// scrypt, trimming, AEAD and chunked format agree with that implementation.
TEST(SelfTest, PassesAndPrintsItsProgress) {
  EXPECT_EQ(capture([](std::FILE* out) { test_mini_crypto(out); }),
            " - testing chunked encryption...\n"
            "   - testing empty data encryption...\n"
            "   - empty data encrypted, length: 53\n");
}

TEST(SelfTestDeathTest, FailedCheckPrintsItsLabelAndAborts) {
  should("holds", true, stderr);
  EXPECT_DEATH(should("the label", false, stderr), R"(the label: \*\*\* FAILED \*\*\*[[:space:]]+Test failed)");
}

}  // namespace
}  // namespace nuvrel::archive
