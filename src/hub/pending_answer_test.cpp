#include "hub/pending_answer.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace nuvrel::hub {
namespace {

namespace asio = boost::asio;
using Clock = PendingAnswer::Clock;

struct Outcome {
  bool done = false;
  boost::system::error_code ec;
  std::string raw;
};

void wait_into(asio::io_context& io, PendingAnswer& slot, Outcome& out) {
  slot.async_wait(asio::bind_executor(io, [&out](boost::system::error_code ec, TabAnswer answer) {
    out = Outcome{true, ec, std::move(answer.raw)};
  }));
}

// Whichever comes first, the answer or the wait, the waiter gets the first
// item and only that; an answer already there is never handed over inside
// the call that starts the wait.
TEST(PendingAnswer, TheWaiterGetsTheFirstItemWhicheverComesFirst) {
  for (const bool answer_first : {true, false}) {
    asio::io_context io;
    PendingAnswer slot(Clock::now());
    Outcome out;
    if (answer_first) slot.deliver(TabAnswer{"first", {}});
    wait_into(io, slot, out);
    EXPECT_FALSE(out.done) << answer_first;
    if (!answer_first) slot.deliver(TabAnswer{"first", {}});
    slot.fail(asio::error::operation_aborted);
    slot.expire();
    io.run();
    EXPECT_TRUE(out.done) << answer_first;
    EXPECT_FALSE(out.ec) << answer_first;
    EXPECT_EQ(out.raw, "first") << answer_first;
    EXPECT_FALSE(slot.expired());
  }
}

// A waiting slot keeps its loop running, as any pending operation does,
// until another thread fills it; the waiter then runs on its loop's thread.
TEST(PendingAnswer, AWaitKeepsTheLoopRunningUntilAnotherThreadFillsIt) {
  asio::io_context io;
  PendingAnswer slot(Clock::now());
  std::thread::id ran_on;
  boost::system::error_code got;
  slot.async_wait(asio::bind_executor(io, [&](boost::system::error_code ec, TabAnswer) {
    got = ec;
    ran_on = std::this_thread::get_id();
  }));
  std::thread filler([&] { slot.expire(); });
  io.run();
  filler.join();
  EXPECT_EQ(got, asio::error::timed_out);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(slot.expired());
}

}  // namespace
}  // namespace nuvrel::hub
