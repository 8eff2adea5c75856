// fetch_markdown_files and the hub's stop: a built-in tool that waits for
// another thread's work without holding the io thread, and a stop that
// leaves no caller waiting.
#include "hub/markdown_mirror.h"
#include "support/hub_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace nuvrel::test {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

/// A mirror whose runs the test finishes by hand.
class ManualMirror final : public hub::MarkdownMirror {
 public:
  const std::string& dir() const override { return m_dir; }
  void organization_registered(const std::string&) override {}
  // Refusing stores no callback and uses up no ticket, so a refused request never wakes
  // wait_request().
  std::optional<std::uint64_t> request_sync(std::function<void(base::Status)> reply) override {
    std::lock_guard lock(m_mu);
    if (refuse) return std::nullopt;
    m_reply = std::move(reply);
    m_changed.notify_all();
    // Incremented before it is returned, so the first accepted request gets ticket 1, the number
    // the timeout test expects.
    return ++m_tickets;
  }
  // Only records the ticket. The stored callback stays, so finish() can still deliver a result
  // after the caller has given up.
  void withdraw(std::uint64_t ticket) override {
    std::lock_guard lock(m_mu);
    m_withdrawn.push_back(ticket);
    m_changed.notify_all();
  }

  bool wait_request() {
    std::unique_lock lock(m_mu);
    // The predicate also covers a request that came before this wait. After 10 seconds without one
    // the result is false, so a broken hub fails the test instead of hanging it.
    return m_changed.wait_for(lock, 10s, [&] { return m_reply != nullptr; });
  }
  // Needs a request that was accepted and not yet finished: calling an empty std::function throws.
  // The callback is taken out under the lock but run after its release, so a reply that calls back
  // into the mirror cannot deadlock.
  void finish(base::Status status) {
    std::function<void(base::Status)> reply;
    {
      std::lock_guard lock(m_mu);
      reply = std::exchange(m_reply, nullptr);
    }
    reply(std::move(status));
  }
  std::vector<std::uint64_t> withdrawn() {
    std::lock_guard lock(m_mu);
    return m_withdrawn;
  }

  // Read under the lock but written by the test without it, so change it only while no call is
  // running.
  bool refuse = false;

 private:
  std::string m_dir = "/srv/mirror";
  std::mutex m_mu;
  std::condition_variable m_changed;
  std::function<void(base::Status)> m_reply;
  std::vector<std::uint64_t> m_withdrawn;
  std::uint64_t m_tickets = 0;
};

std::string text_of(const json::value& result) { return std::string(result.at("content").at(0).at("text").as_string()); }
bool is_error(const json::value& result) {
  // The flag may be left out of a result; absent counts as no error.
  const auto* flag = result.as_object().if_contains("isError");
  return flag != nullptr && flag->as_bool();
}

TEST(FetchMarkdownFiles, AnswersEachOutcomeOfTheRun) {
  struct Case {
    const char* name;
    base::Status outcome;
    std::string want;
  };
  const Case cases[] = {
      {"success", {},
       "Sync complete. Markdown files are at: /srv/mirror\n\nThe mirror is one-way (Nuvrel \u2192 disk), so only use "
       "for reading. Use MCP tools to make changes to the workspace."},
      {"run error", base::fail("organization disconnected"),
       "Sync completed with error: organization disconnected\n\nFiles directory: /srv/mirror"},
  };
  for (const auto& c : cases) {
    // Declared before the hub and so destroyed after it, because the hub is given only a pointer.
    ManualMirror mirror;
    HubFixture hub(HubFixture::fast_settings(), {}, &mirror);
    // The call blocks until the run ends, and this thread has to end it, so the call needs a
    // thread of its own.
    auto call = std::async(std::launch::async, [&] { return hub.call_tool("fetch_markdown_files"); });
    ASSERT_TRUE(mirror.wait_request()) << c.name;
    mirror.finish(c.outcome);
    const auto result = call.get();
    EXPECT_EQ(text_of(result), c.want) << c.name;
    // A failed run is still a normal tool result: the failure is told in the text, not by the
    // flag.
    EXPECT_FALSE(is_error(result)) << c.name;
  }
}

TEST(FetchMarkdownFiles, ARefusedOrTimedOutRequestIsReportedWithTheDirectory) {
  ManualMirror mirror;
  auto settings = HubFixture::fast_settings();
  // Short, because this test sits through the whole wait.
  settings.sync_trigger_timeout = 100ms;
  HubFixture hub(settings, {}, &mirror);

  // Nobody finishes the run: the wait ends and the request is withdrawn.
  auto result = hub.call_tool("fetch_markdown_files");
  EXPECT_EQ(text_of(result), "Sync completed with error: sync timed out\n\nFiles directory: /srv/mirror");
  EXPECT_FALSE(is_error(result));
  EXPECT_EQ(mirror.withdrawn(), (std::vector<std::uint64_t>{1}));

  // The hub gets no ticket this time, so it answers with a different reason than for the timeout
  // above.
  mirror.refuse = true;
  result = hub.call_tool("fetch_markdown_files");
  EXPECT_EQ(text_of(result), "Sync completed with error: sync already in progress\n\nFiles directory: /srv/mirror");
}

TEST(FetchMarkdownFiles, WithoutAMirrorTheCallFails) {
  HubFixture hub;
  const auto result = hub.call_tool("fetch_markdown_files");
  EXPECT_TRUE(is_error(result));
  EXPECT_TRUE(text_of(result).starts_with("Markdown mirror is not enabled."));
}

TEST(FetchMarkdownFiles, OtherCallsAreAnsweredWhileItWaits) {
  ManualMirror mirror;
  auto settings = HubFixture::fast_settings();
  settings.io_threads = 1;  // a wait that held the io thread would stall everything
  HubFixture hub(settings, {}, &mirror);
  auto tab = hub.connect_tab("https://acme.nuvrel.com/", "acme.nuvrel.com");
  tab->on_tool("search", TabReply::text("found 3"));

  auto fetch = std::async(std::launch::async, [&] { return hub.call_tool("fetch_markdown_files"); });
  // Only once the mirror holds the request is the fetch known to be waiting; without this the
  // calls below could finish before it began.
  ASSERT_TRUE(mirror.wait_request());
  EXPECT_EQ(hub.call_tool_text("search", {{"query", "x"}}), "found 3");
  EXPECT_EQ(hub.call_tool_text("list_connected_organizations").find("acme.nuvrel.com") != std::string::npos, true);
  // A zero wait only polls: timeout means the fetch was still pending after both other answers had
  // arrived.
  EXPECT_EQ(fetch.wait_for(0s), std::future_status::timeout) << "still waiting for its run";
  mirror.finish({});
  EXPECT_TRUE(text_of(fetch.get()).starts_with("Sync complete."));
}

// Three kinds of waiter are in flight when the stop comes: an agent's forwarded call, a blocking
// call from another thread and a fetch waiting for the mirror. With limits of an hour, a waiter
// the stop missed would hang the test.
TEST(HubStop, LeavesNoCallerWaiting) {
  ManualMirror mirror;
  auto settings = HubFixture::fast_settings();
  settings.request_timeout = 1h;  // only the stop may end these waits
  settings.hub_call_timeout = 1h;
  settings.sync_trigger_timeout = 1h;
  HubFixture hub(settings, {}, &mirror);
  auto tab = hub.connect_tab("https://acme.nuvrel.com/", "acme.nuvrel.com");
  tab->on_tool("search", TabReply::never());

  auto agent = std::async(std::launch::async, [&] { return hub.post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search","arguments":{}}})"); });
  auto blocking = std::async(std::launch::async, [&] {
    return hub.hub().call_browser_tool_blocking("https://acme.nuvrel.com/", "search", {});
  });
  auto fetch = std::async(std::launch::async, [&] { return hub.post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"fetch_markdown_files"}})"); });
  // The two requests are the agent's search and the blocking one; the fetch goes to the mirror,
  // not to the tab. Stopping before all three have arrived would test refused calls instead of
  // interrupted ones.
  ASSERT_TRUE(tab->wait_for_requests(2));
  ASSERT_TRUE(mirror.wait_request());

  // Called from a thread that is not an io thread, so it joins the io threads and returns with the
  // hub fully stopped.
  hub.hub().stop();
  hub.hub().stop();  // idempotent

  // The forwarded calls fail at once; the agent hears of it.
  auto answer = agent.get();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_NE(answer->body.find("Error forwarding to https://acme.nuvrel.com/"), std::string::npos) << answer->body;
  auto blocked = blocking.get();
  // The message is left open: the outcome keeps whichever failure is set first, that of the
  // forwarded call or the "hub stopped" of the closing hub.
  ASSERT_FALSE(blocked);
  // The wait for the mirror had no answer to give: its connection ends
  // with the hub.
  EXPECT_FALSE(fetch.get());

  // A blocking call after the stop fails instead of waiting for ever.
  auto late = hub.hub().call_browser_tool_blocking("https://acme.nuvrel.com/", "search", {});
  // The closed BlockingCalls refuses the entry, so run_blocking returns before it spawns a task
  // that no thread would run.
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "hub stopped");
  EXPECT_TRUE(tab->wait_closed());
  // The callback is still stored from the fetch, so this calls into a hub that has stopped but is
  // not yet destroyed.
  mirror.finish({});  // a late result goes nowhere
}

}  // namespace
}  // namespace nuvrel::test
