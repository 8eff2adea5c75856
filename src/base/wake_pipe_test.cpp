#include "base/wake_pipe.h"

#include "base/platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace nuvrel::base {
namespace {

bool readable(int fd) { return platform::has_bytes(fd); }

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

/// A reader waiting on a pipe (as the shell waits on standard input) and on
/// its wake-up pipe. The input pipe is a wake pipe as well, for a pipe of
/// the system's own kind that the test can write to.
struct WaitingReader {
  WakePipe input = WakePipe::open(WakePipe::Reading::blocking).value();
  WakePipe wake = WakePipe::open(WakePipe::Reading::nonblocking).value();

  /// Waits on both in another thread while `act` runs here.
  template <class Act>
  int wait_while(Act act) {
    int ready = -2;
    std::thread waiter([&] { ready = platform::wait_readable(input.read_end(), wake); });
    act();
    waiter.join();
    return ready;
  }
};

TEST(WaitReadable, WakesOnEitherPipeAndOnlyForWhatWaits) {
  WaitingReader r;
  // A wake-up ends a wait on an empty input pipe, which keeps its bytes.
  EXPECT_EQ(r.wait_while([&] { r.wake.notify(4); }), 1);
  EXPECT_EQ(r.wake.drain(), 4);
  // Once the wake-up is drained, only input ends the next wait, and the
  // byte is there to be read.
  EXPECT_EQ(r.wait_while([&] { r.input.notify(7); }), 0);
  EXPECT_FALSE(readable(r.wake.read_end()));
  EXPECT_EQ(r.input.read_byte(), 7);
  // Input that waits already, and a wake-up that waits beside it: the
  // wake-up first, so that the waiter handles it before reading on.
  r.input.notify(8);
  EXPECT_EQ(platform::wait_readable(r.input.read_end(), r.wake), 0);
  r.wake.notify(5);
  EXPECT_EQ(platform::wait_readable(r.input.read_end(), r.wake), 1);
  EXPECT_EQ(r.wake.drain(), 5);
  EXPECT_EQ(r.input.read_byte(), 8);
}

TEST(WaitReadable, ReadsInputThatFollowsManyWakeUps) {
  WaitingReader r;
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(r.wait_while([&] { r.wake.notify(1); }), 1) << round;
    r.wake.drain();
  }
  // No reader left behind by the woken waits takes this byte.
  EXPECT_EQ(r.wait_while([&] { r.input.notify(9); }), 0);
  EXPECT_EQ(r.input.read_byte(), 9);
}

}  // namespace
}  // namespace nuvrel::base
