#include "mirror/sync_scheduler.h"

#include "mirror/ticks.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace nuvrel::mirror {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(NextTick, HoldsAtMostOnePendingTickAndKeepsThePhase) {
  struct Case {
    int due, now, want;
  };
  // Period 10; times in ms from an arbitrary origin.
  const Case cases[] = {
      {0, 3, 10},    // the run ended before the next tick
      {0, 10, 10},   // exactly at it
      {0, 12, 10},   // one tick missed: due at once
      {0, 35, 30},   // three missed: one is due at once, the rest are gone
      {20, 21, 30},  // phase kept
  };
  for (const auto& c : cases) {
    const Clock::time_point origin{};
    const auto got = next_tick(origin + std::chrono::milliseconds(c.due), Clock::duration(10ms),
                               origin + std::chrono::milliseconds(c.now));
    EXPECT_EQ(got, origin + std::chrono::milliseconds(c.want)) << c.due << " " << c.now;
  }
}

/// The runs of the schedule, as the organizations' links see them: each run
/// starts by listing the workspaces (none here, so a run is only that).
class Runs {
 public:
  struct Run {
    std::string org;
    Clock::time_point at;
  };

  void record(const std::string& org) {
    std::unique_lock lock(m_mu);
    m_runs.push_back({org, Clock::now()});
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_hold; });
  }
  /// Waits until there have been `n` runs; false after 10 s.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(m_mu);
    return m_changed.wait_for(lock, 10s, [&] { return m_runs.size() >= n; });
  }
  std::vector<Run> runs() {
    std::lock_guard lock(m_mu);
    return m_runs;
  }
  /// While held, a run that starts waits until released.
  void hold(bool on) {
    std::lock_guard lock(m_mu);
    m_hold = on;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_changed;
  std::vector<Run> m_runs;
  bool m_hold = false;
};

class CountingLink final : public BrowserLink {
 public:
  CountingLink(std::string org, Runs& runs, std::atomic<bool>& connected)
      : m_org(std::move(org)), m_runs(runs), m_connected(connected) {}
  ToolResult<std::string> call_tool(const std::string&, const boost::json::object&) override {
    return std::unexpected(ToolFailure{true, "unused"});
  }
  base::Result<std::vector<protocol::WorkspaceInfo>> list_workspaces() override {
    m_runs.record(m_org);
    return std::vector<protocol::WorkspaceInfo>{};
  }
  base::Result<std::string> download_blob(const std::string&, const std::string&) override {
    return base::fail("unused");
  }
  std::string org_id() override { return m_org; }
  bool connected() override { return m_connected; }
  SyncPolicy policy() const override { return {}; }

 private:
  std::string m_org;
  Runs& m_runs;
  std::atomic<bool>& m_connected;
};

/// A result a reply delivers, waited for.
class ReplyBox {
 public:
  SyncScheduler::Reply reply() {
    return [this](base::Status status) {
      std::lock_guard lock(m_mu);
      m_result = std::move(status);
      m_changed.notify_all();
    };
  }
  std::optional<base::Status> wait() {
    std::unique_lock lock(m_mu);
    m_changed.wait_for(lock, 10s, [&] { return m_result.has_value(); });
    return m_result;
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_changed;
  std::optional<base::Status> m_result;
};

struct Schedule {
  test::TempDir tmp;
  FileSyncer syncer{tmp.path(), false};
  Runs runs;
  std::map<std::string, std::atomic<bool>> connected;
  SyncScheduler scheduler;

  explicit Schedule(ScheduleSettings settings)
      : connected(),
        scheduler(
            syncer,
            [this](const std::string& key) {
              return std::make_unique<CountingLink>(key, runs, connected[key]);
            },
            settings) {}

  void connect(const std::string& key) {
    connected[key] = true;
    scheduler.organization_registered(key);
  }
};

TEST(SyncScheduler, RunsAMomentAfterRegistrationThenOnItsPeriod) {
  Schedule s({.first_run = 60ms, .interval = 40ms});
  const auto registered = Clock::now();
  s.connect("https://a/");
  ASSERT_TRUE(s.runs.wait_for(3));
  const auto runs = s.runs.runs();
  // On the period's phase: a late run does not push the ones after it.
  for (int i = 0; i < 3; ++i) {
    const auto& run = runs[static_cast<std::size_t>(i)];
    EXPECT_GE(run.at - registered, std::chrono::milliseconds(60 + 40 * i)) << i;
    EXPECT_EQ(run.org, "https://a/");
  }
}

TEST(SyncScheduler, ARequestedRunGoesToAStartedOrganizationAndPushesItsPeriod) {
  Schedule s({.first_run = 10ms, .interval = 300ms});
  s.connect("https://a/");
  ASSERT_TRUE(s.runs.wait_for(1));
  ReplyBox box;
  const auto asked = Clock::now();
  ASSERT_TRUE(s.scheduler.request_sync(box.reply()));
  auto result = box.wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  ASSERT_TRUE(s.runs.wait_for(3));
  const auto runs = s.runs.runs();
  EXPECT_GE(runs[1].at, asked);
  // The next periodic run comes a full period after the requested one, not
  // on the old phase.
  EXPECT_GE(runs[2].at - runs[1].at, 299ms);
}

TEST(SyncScheduler, OneRequestWaitsAtATimeAndAWithdrawnOneMakesRoom) {
  Schedule s({.first_run = 10ms, .interval = 1h});
  // No organization yet: the request waits.
  ReplyBox first;
  const auto ticket = s.scheduler.request_sync(first.reply());
  ASSERT_TRUE(ticket);
  ReplyBox refused;
  EXPECT_FALSE(s.scheduler.request_sync(refused.reply())) << "one is queued already";
  s.scheduler.withdraw(*ticket);
  ReplyBox second;
  ASSERT_TRUE(s.scheduler.request_sync(second.reply())) << "the withdrawn request no longer blocks";

  // The first organization takes it after its first run.
  s.connect("https://a/");
  auto result = second.wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(s.runs.runs().size(), 2u);
}

TEST(SyncScheduler, ARequestDuringARunIsQueuedAndTheNextIsRefused) {
  Schedule s({.first_run = 10ms, .interval = 1h});
  s.runs.hold(true);
  s.connect("https://a/");
  ASSERT_TRUE(s.runs.wait_for(1));  // the first run is now in progress, held
  ReplyBox queued;
  ASSERT_TRUE(s.scheduler.request_sync(queued.reply()));
  ReplyBox refused;
  EXPECT_FALSE(s.scheduler.request_sync(refused.reply()));
  s.runs.hold(false);
  auto result = queued.wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(s.runs.runs().size(), 2u);
}

TEST(SyncScheduler, AGoneOrganizationLeavesTheScheduleAtItsTurn) {
  test::LogCapture log;
  Schedule s({.first_run = 10ms, .interval = 50ms});
  s.connect("https://a/");
  s.connect("https://b/");
  ASSERT_TRUE(s.runs.wait_for(2));
  s.connected["https://b/"] = false;
  ASSERT_TRUE(log.wait_for("[mdmirror] Org https://b/ disconnected, stopping sync"));
  EXPECT_TRUE(log.contains("[mdmirror] Starting file sync to " + s.tmp.path() + " for org https://a/"));

  // A request goes to the organization that is still there.
  ReplyBox box;
  ASSERT_TRUE(s.scheduler.request_sync(box.reply()));
  ASSERT_TRUE(box.wait().has_value());
  const auto runs = s.runs.runs();
  EXPECT_EQ(runs.back().org, "https://a/");
  EXPECT_EQ(log.count("disconnected, stopping sync"), 1u);
}

TEST(SyncScheduler, AnOrganizationGoneDuringItsRunLeavesWhenTheRunEnds) {
  test::LogCapture log;
  Schedule s({.first_run = 10ms, .interval = 1h});
  s.runs.hold(true);
  s.connect("https://a/");
  ASSERT_TRUE(s.runs.wait_for(1));
  s.connected["https://a/"] = false;
  s.runs.hold(false);
  // Not an hour later at its next turn: the run's end is its turn.
  EXPECT_TRUE(log.wait_for("[mdmirror] Org https://a/ disconnected, stopping sync"));
}

TEST(SyncScheduler, ARequestTakenByAGoneOrganizationFails) {
  Schedule s({.first_run = 10ms, .interval = 1h});
  s.connect("https://a/");
  ReplyBox served;  // once answered, the organization waits for its next turn
  ASSERT_TRUE(s.scheduler.request_sync(served.reply()));
  ASSERT_TRUE(served.wait().has_value());
  s.connected["https://a/"] = false;
  ReplyBox box;
  ASSERT_TRUE(s.scheduler.request_sync(box.reply()));
  auto result = box.wait();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message, "organization disconnected");
}

TEST(SyncScheduler, ARegistrationAgainStartsOverInsteadOfAddingASchedule) {
  Schedule s({.first_run = 80ms, .interval = 1h});
  s.runs.hold(true);
  s.connect("https://a/");
  ASSERT_TRUE(s.runs.wait_for(1));
  // The tab reloads while its first run is in progress.
  const auto again = Clock::now();
  s.connect("https://a/");
  s.runs.hold(false);
  ASSERT_TRUE(s.runs.wait_for(2));
  EXPECT_GE(s.runs.runs()[1].at - again, 80ms) << "the new registration's first run, not a second loop's";
  // Until that first run the organization took no request; now it does.
  ReplyBox box;
  ASSERT_TRUE(s.scheduler.request_sync(box.reply()));
  ASSERT_TRUE(box.wait().has_value());
  EXPECT_EQ(s.runs.runs().size(), 3u);
}

TEST(SyncScheduler, RegisteringFasterThanTheFirstRunKeepsItsTime) {
  test::LogCapture log;
  Schedule s({.first_run = 100ms, .interval = 1h});
  const auto registered = Clock::now();
  // A tab that reloads every few milliseconds; without the kept time its
  // first run would be pushed away for as long as it goes on.
  for (int i = 0; i < 2000 && s.runs.runs().empty(); ++i) {
    s.connect("https://a/");
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(s.runs.runs().size(), 1u);
  EXPECT_GE(s.runs.runs()[0].at - registered, 100ms);
}

TEST(SyncScheduler, StopAnswersAQueuedRequest) {
  Schedule s({.first_run = 10ms, .interval = 1h});
  ReplyBox box;
  ASSERT_TRUE(s.scheduler.request_sync(box.reply()));
  s.scheduler.stop();
  auto result = box.wait();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message, "markdown mirror stopped");
}

}  // namespace
}  // namespace nuvrel::mirror
