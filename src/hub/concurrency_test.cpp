// Many callers at once through one tab and through two: every caller must
// get the answer to its own request, never another's.
#include "support/hub_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>
#include <random>

namespace nuvrel::hub {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::HubFixture;
using test::TabReply;

/// A tab that echoes the call's `n` back after a random short delay, so
/// answers come back in another order than the requests went out.
void echo_with_jitter(test::FakeTab& tab, const std::string& who) {
  auto rng = std::make_shared<std::mt19937>(std::hash<std::string>{}(who));
  auto mutex = std::make_shared<std::mutex>();
  tab.set_responder([rng, mutex, who](const test::TabRequest& req) {
    int delay;
    {
      std::lock_guard lock(*mutex);
      delay = std::uniform_int_distribution<int>(0, 30)(*rng);
    }
    const auto n = req.arguments().at("n").as_int64();
    return TabReply::text(who + ":" + std::to_string(n)).after(std::chrono::milliseconds(delay));
  });
}

void run_callers(HubFixture& f, int callers, int calls_each, const std::vector<std::string>& orgs) {
  std::vector<std::future<int>> done;
  for (int c = 0; c < callers; ++c) {
    done.push_back(std::async(std::launch::async, [&, c] {
      int wrong = 0;
      for (int i = 0; i < calls_each; ++i) {
        const std::int64_t n = c * 1000 + i;
        const std::string& org = orgs[static_cast<std::size_t>(n) % orgs.size()];
        const auto text = f.call_tool_text("echo", {{"n", n}, {"organization", org}});
        const std::string want = org + ":" + std::to_string(n);
        if (text != want) ++wrong;
      }
      return wrong;
    }));
  }
  int wrong = 0;
  for (auto& d : done) wrong += d.get();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(f.hub().registry().pending_count(), 0u);
}

TEST(ConcurrencyTest, ManyCallersThroughOneTab) {
  HubFixture f;
  auto tab = f.connect_tab("https://acme.nuvrel.com/", "acme");
  echo_with_jitter(*tab, "https://acme.nuvrel.com/");
  run_callers(f, 16, 15, {"https://acme.nuvrel.com/"});
  EXPECT_EQ(tab->requests().size(), 16u * 15u);
}

TEST(ConcurrencyTest, ManyCallersThroughTwoTabsOnSeveralIoThreads) {
  auto settings = HubFixture::fast_settings();
  settings.io_threads = 3;
  HubFixture f(settings);
  auto a = f.connect_tab("https://acme.nuvrel.com/", "acme");
  auto b = f.connect_tab("https://beta.nuvrel.com/", "beta");
  echo_with_jitter(*a, "https://acme.nuvrel.com/");
  echo_with_jitter(*b, "https://beta.nuvrel.com/");
  run_callers(f, 16, 15, {"https://acme.nuvrel.com/", "https://beta.nuvrel.com/"});
  // Requests never interleave on the wire: each message the tabs got is whole JSON.
  for (const auto* tab : {a.get(), b.get()}) {
    for (const auto& req : tab->requests()) EXPECT_EQ(req.method, "tools/call") << req.raw;
  }
}

}  // namespace
}  // namespace nuvrel::hub
