/*
 * Checks that the feed announces a change once it has settled, stays silent when a burst ends
 * where it began, and handles ended subscriptions and stops. FeedFixture joins a registry to a
 * feed and runs the timer on its own thread, while the test thread makes the changes. A watcher
 * collects the announced sets, and waiting for a given number of them keeps the two threads in
 * step.
 */
#include "hub/org_change_feed.h"

#include "hub/registry.h"
#include "support/org_change_watcher.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nuvrel::hub {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// Stands in for a tab that never talks: these tests need only its identity as a registered link.
class IdleLink final : public TabLink {
 public:
  bool send(std::string, std::string, std::int64_t) override { return true; }
  void close() override {}
};

/// A registry whose changes reach a feed on an io thread of its own, as in
/// the hub. The quiet time is long next to the few steps of a burst here.
struct FeedFixture {
  explicit FeedFixture(std::chrono::milliseconds quiet = 200ms) : feed(io.get_executor(), registry, quiet) {
    // Hooked up before any organization can be registered, so that no change is missed.
    registry.set_change_hook([this] { feed.changed(); });
    thread = std::thread([this] { io.run(); });
  }
  ~FeedFixture() {
    // Stopping first cancels a pending timer, which would otherwise keep run() busy until it
    // fired. Releasing the work guard then lets run() return, and the join ends the thread before
    // the members it uses are destroyed.
    feed.stop();
    work.reset();
    thread.join();
  }
  // The link is returned because deregistering takes its pointer along with the key.
  std::shared_ptr<TabLink> connect(const std::string& key) {
    auto link = std::make_shared<IdleLink>();
    registry.register_org(OrgConnection{link, "", key, ""});
    return link;
  }

  // Declared ahead of the feed, as is the registry, because the feed refers to both and must be
  // destroyed before them.
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  Registry registry;
  OrgChangeFeed feed;
  std::thread thread;
};

TEST(OrgChangeFeed, AnnouncesEachSettledChangeOnce) {
  FeedFixture f;
  // Declared after the fixture, so it goes first, while the feed still exists.
  test::OrgChangeWatcher watcher(f.feed);
  auto acme = f.connect("https://acme/");
  ASSERT_TRUE(watcher.wait_for(1));
  // A burst that ends with two more organizations is one change.
  auto beta = f.connect("https://beta/");
  auto gamma = f.connect("https://gamma/");
  // Two registrations but only one more announcement: the second falls within the quiet time of
  // the first.
  ASSERT_TRUE(watcher.wait_for(2));
  f.registry.deregister_if_current("https://beta/", beta.get());
  ASSERT_TRUE(watcher.wait_for(3));
  EXPECT_EQ(watcher.sets(), (std::vector<Keys>{{"https://acme/"},
                                               {"https://acme/", "https://beta/", "https://gamma/"},
                                               {"https://acme/", "https://gamma/"}}));
}

TEST(OrgChangeFeed, BurstsThatEndWhereTheyBeganAnnounceNothing) {
  struct Case {
    const char* name;
    // The link is passed by reference because a reload or replacement leaves a new one that must
    // stay in the caller's hands.
    void (*burst)(FeedFixture&, std::shared_ptr<TabLink>& acme);
  };
  const Case cases[] = {
      {"a reload: disconnect, then connect again",
       [](FeedFixture& f, std::shared_ptr<TabLink>& acme) {
         f.registry.deregister_if_current("https://acme/", acme.get());
         acme = f.connect("https://acme/");
       }},
      {"a replacement: a second tab under the same key",
       [](FeedFixture& f, std::shared_ptr<TabLink>& acme) { acme = f.connect("https://acme/"); }},
      {"a visitor that comes and goes",
       [](FeedFixture& f, std::shared_ptr<TabLink>&) {
         auto visitor = f.connect("https://visitor/");
         f.registry.deregister_if_current("https://visitor/", visitor.get());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedFixture f;
    test::OrgChangeWatcher watcher(f.feed);
    auto acme = f.connect("https://acme/");
    // The starting set has to be announced before the burst, or there would be nothing for the
    // feed to compare the outcome with.
    ASSERT_TRUE(watcher.wait_for(1));
    c.burst(f, acme);
    // The next real change is the very next announcement.
    auto beta = f.connect("https://beta/");
    ASSERT_TRUE(watcher.wait_for(2));
    // An announcement of the burst itself would take second place in this list and break the
    // comparison.
    EXPECT_EQ(watcher.sets(), (std::vector<Keys>{{"https://acme/"}, {"https://acme/", "https://beta/"}}));
  }
}

TEST(OrgChangeFeed, EndedSubscriptionsHearNothingAndStopReachesEveryListener) {
  FeedFixture f;
  // Atomic because listeners run on the io thread while the test thread reads the counts.
  std::atomic<int> heard{0};
  std::atomic<int> stopped{0};
  {
    auto gone = f.feed.subscribe([&](const Keys&) { ++heard; }, [&] { ++stopped; });
    EXPECT_EQ(f.feed.listener_count(), 1u);
  }
  EXPECT_EQ(f.feed.listener_count(), 0u);
  test::OrgChangeWatcher watcher(f.feed);
  auto staying = f.feed.subscribe([](const Keys&) {}, [&] { ++stopped; });
  auto acme = f.connect("https://acme/");
  ASSERT_TRUE(watcher.wait_for(1));
  // The watcher has its announcement by now, and listeners are called in order of id, so the older
  // one would already have been counted.
  EXPECT_EQ(heard, 0);

  f.feed.stop();
  f.feed.stop();
  // Stop calls the listeners on this thread, so the count is final here. It is one because the
  // ended subscription is not told and the second stop returns early.
  EXPECT_EQ(stopped, 1);
  // A listener that arrives after the stop is told at once.
  auto late = f.feed.subscribe([](const Keys&) {}, [&] { ++stopped; });
  EXPECT_EQ(stopped, 2);
}

}  // namespace
}  // namespace nuvrel::hub
