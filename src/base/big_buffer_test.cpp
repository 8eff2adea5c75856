/*
 * Drives the string buffer as a network reader would, preparing room and then committing what was
 * read, and checks what the target string holds afterwards and where the size limit falls.
 */
#include "base/big_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace nuvrel::base {
namespace {

/// Writes `text` through the buffer as a reader would: room first, then the
/// bytes actually read, which may be fewer.
void read_into(StringReadBuffer& buffer, std::string_view text, std::size_t announced) {
  auto room = buffer.prepare(announced);
  ASSERT_GE(room.size(), text.size());
  std::memcpy(room.data(), text.data(), text.size());
  buffer.commit(text.size());
}

TEST(StringReadBuffer, HoldsExactlyTheCommittedBytesHoweverTheyArrive) {
  const std::string big(5 << 20, 'b');
  struct Case {
    const char* name;
    std::size_t piece;
    std::size_t announced;
  };
  for (const Case c : {Case{"one large frame", big.size(), big.size()}, Case{"small frames", 4096, 4096},
                       Case{"short reads into large room", 1000, 1 << 20}}) {
    SCOPED_TRACE(c.name);
    std::string target = "head:";
    {
      // The target is compared only after this scope, because the destructor trims off room that
      // was prepared but not committed.
      StringReadBuffer buffer(target, std::size_t{1} << 30);
      for (std::size_t at = 0; at < big.size(); at += c.piece) {
        read_into(buffer, std::string_view(big).substr(at, c.piece), c.announced);
      }
      EXPECT_EQ(buffer.size(), 5 + big.size());
      // The 5 bytes of "head:" were in the target beforehand and count as readable, so they leave
      // from the front first.
      buffer.consume(5);
      EXPECT_EQ(buffer.size(), big.size());
    }
    EXPECT_TRUE(target == big);
  }
}

TEST(StringReadBuffer, RefusesRoomPastItsLimit) {
  std::string target;
  StringReadBuffer buffer(target, 100);
  read_into(buffer, "0123456789", 60);
  // Only the 10 committed bytes count, not the 60 prepared, so 90 is the most that fits.
  EXPECT_THROW(buffer.prepare(91), std::length_error);
  EXPECT_EQ(buffer.prepare(90).size(), 90u);
}

}  // namespace
}  // namespace nuvrel::base
