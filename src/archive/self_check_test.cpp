#include "archive/self_check.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvrel::archive {
namespace {

std::string capture(void (*run)(std::FILE*)) { return test::capture_stream(run); }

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
  EXPECT_DEATH(should("the label", false, stderr), R"(the label: \*\*\* FAILED \*\*\*\s+Test failed)");
}

}  // namespace
}  // namespace nuvrel::archive
