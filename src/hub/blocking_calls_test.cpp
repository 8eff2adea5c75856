#include "hub/blocking_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nuvrel::hub {
namespace {

// A woken waiter leaves at once, on its own thread, while the stop may still
// be waking the others; here each leaves from inside its wake-up, the
// narrowest form of that race.
TEST(BlockingCalls, WaitersLeaveWhileTheyAreWoken) {
  BlockingCalls calls;
  std::vector<int> woken;
  std::vector<std::optional<std::list<BlockingCalls::Abandon>::iterator>> entries(3);
  for (int i = 0; i < 3; ++i) {
    entries[static_cast<std::size_t>(i)] = calls.enter([&, i] {
      woken.push_back(i);
      calls.leave(*entries[static_cast<std::size_t>(i)]);
    });
    ASSERT_TRUE(entries[static_cast<std::size_t>(i)]);
  }
  // One left before the stop, as a call answered in time does.
  calls.leave(*entries[1]);
  calls.close();
  EXPECT_EQ(woken, (std::vector<int>{0, 2}));
  EXPECT_FALSE(calls.enter([] {})) << "a call after the stop fails at once";
}

}  // namespace
}  // namespace nuvrel::hub
