#include "base/wake_pipe.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace nuvrel::base {
namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(WakePipe, WritersNeverBlockAndTheReaderSeesTheLastByte) {
  auto pipe = WakePipe::open(WakePipe::Reading::nonblocking);
  ASSERT_TRUE(pipe) << pipe.error().message;
  EXPECT_EQ(pipe->drain(), 0);
  // Far more wake-ups than a pipe holds: a full pipe already wakes its
  // reader, so the writer goes on instead of blocking.
  for (int i = 0; i < 200000; ++i) EXPECT_TRUE(notify_wake_fd(pipe->write_end(), 7)) << i;
  pipe->notify(9);
  EXPECT_TRUE(readable(pipe->read_end()));
  EXPECT_EQ(pipe->drain(), 7);  // the 9 found the pipe full
  EXPECT_FALSE(readable(pipe->read_end()));
}

TEST(WakePipe, BlockingReaderTakesBytesOneByOne) {
  auto pipe = WakePipe::open(WakePipe::Reading::blocking);
  ASSERT_TRUE(pipe) << pipe.error().message;
  pipe->notify(3);
  pipe->notify(0);
  EXPECT_EQ(pipe->read_byte(), 3);
  EXPECT_EQ(pipe->read_byte(), 0);
}

TEST(WakePipe, AClosedPipeRefusesAndAMovedOneStillWakes) {
  EXPECT_FALSE(notify_wake_fd(-1, 1));
  auto pipe = WakePipe::open(WakePipe::Reading::nonblocking);
  ASSERT_TRUE(pipe);
  WakePipe moved = std::move(*pipe);
  EXPECT_EQ(pipe->write_end(), -1);
  moved.notify(5);
  EXPECT_EQ(moved.drain(), 5);
}

}  // namespace
}  // namespace nuvrel::base
