// The hub under load and misbehaving peers: many callers at once through two
// tabs that answer late, answer with garbage or with ids nobody asked for,
// go away mid-flight with every kind of close, and HTTP clients that trickle
// their requests. No answer may be lost, crossed or duplicated, no waiter
// left behind, and memory must come back to where it was.
#include "support/heap_usage.h"
#include "support/hub_fixture.h"
#include "support/log_capture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

namespace nuvrel::hub {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using test::FakeTab;
using test::HubFixture;
using test::TabReply;
using test::TabRequest;

constexpr const char* k_acme = "https://acme.nuvrel.com/";
constexpr const char* k_beta = "https://beta.nuvrel.com/";

std::string timeout_text(const std::string& org) {
  return "Error forwarding to " + org + ": timeout waiting for response from " + org;
}

/// How a tab treats call n: most are answered at once; some are preceded by
/// noise the hub must skip; some are answered only after the caller gave up.
enum class Mode { answer, garbage_first, unknown_id_first, string_id_first, late };

Mode mode_of(std::int64_t n) {
  switch (n % 16) {
    case 3: return Mode::garbage_first;
    case 7: return Mode::unknown_id_first;
    case 11: return Mode::string_id_first;
    case 15: return Mode::late;
    default: return Mode::answer;
  }
}

/// A tab whose answers name the organization and the call, with the noise
/// of mode_of(n) around them. Late calls are remembered so that the test can
/// answer them once their callers have timed out.
class MisbehavingTab {
 public:
  MisbehavingTab(HubFixture& f, const std::string& org) : m_org(org), m_tab(f.connect_tab(org, "")) {
    m_tab->set_responder([this](const TabRequest& req) { return reply(req); });
  }

  /// Sends the held answer of late call n (after its caller timed out).
  void answer_late(std::int64_t n) {
    json::value id;
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_late.find(n);
      if (it == m_late.end()) return;  // the request itself came after the time-out
      id = it->second;
    }
    m_tab->send_raw(answer(id, n));
  }

  std::size_t requests() const { return m_tab->requests().size(); }
  const std::string& org() const { return m_org; }

 private:
  std::string answer(const json::value& id, std::int64_t n) const {
    const json::object result{{"content", json::array{json::object{{"type", "text"}, {"text", m_org + ":" + std::to_string(n)}}}}};
    return json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
  }

  TabReply reply(const TabRequest& req) {
    const auto n = req.arguments().at("n").as_int64();
    switch (mode_of(n)) {
      case Mode::garbage_first: m_tab->send_raw("{\"jsonrpc\":\"2.0\",\"id\":"); break;
      case Mode::unknown_id_first: m_tab->send_raw(answer(json::value(900'000'000 + n), n)); break;
      case Mode::string_id_first: m_tab->send_raw(answer(json::value(json::serialize(req.id)), n)); break;
      case Mode::late: {
        std::lock_guard lock(m_mutex);
        m_late[n] = req.id;
        return TabReply::never();
      }
      case Mode::answer: break;
    }
    // The noise went out first (send_raw queues before the reply is queued).
    return TabReply::raw(answer(req.id, n));
  }

  std::string m_org;
  std::unique_ptr<FakeTab> m_tab;
  std::mutex m_mutex;
  std::map<std::int64_t, json::value> m_late;
};

/// 64 callers, each making `calls` calls alternately through both tabs.
/// Returns the number of answers that were not the caller's own.
int run_round(HubFixture& f, MisbehavingTab& a, MisbehavingTab& b, int round, int calls) {
  std::vector<std::future<int>> callers;
  for (int c = 0; c < 64; ++c) {
    callers.push_back(std::async(std::launch::async, [&, c] {
      int wrong = 0;
      for (int i = 0; i < calls; ++i) {
        const std::int64_t n = (round * 64 + c) * 100 + i;
        MisbehavingTab& tab = (c + i) % 2 == 0 ? a : b;
        const auto text = f.call_tool_text("work", {{"n", n}, {"organization", tab.org()}});
        const bool late = mode_of(n) == Mode::late;
        if (text != (late ? timeout_text(tab.org()) : tab.org() + ":" + std::to_string(n))) ++wrong;
        if (late) tab.answer_late(n);
      }
      return wrong;
    }));
  }
  int wrong = 0;
  for (auto& c : callers) wrong += c.get();
  return wrong;
}

TEST(FaultTest, ManyCallersThroughTabsThatMisbehave) {
  test::LogCapture log;  // the hub logs every piece of noise it skips
  HubFixture f;
  MisbehavingTab a(f, k_acme);
  MisbehavingTab b(f, k_beta);
  constexpr int k_calls = 8;

  // A first round warms up whatever is allocated once; the second must not
  // leave more behind than the first did.
  EXPECT_EQ(run_round(f, a, b, 0, k_calls), 0);
  EXPECT_EQ(f.call_tool_text("work", {{"n", 1}, {"organization", k_acme}}), std::string(k_acme) + ":1");
  const std::size_t after_first = test::heap_in_use();
  EXPECT_EQ(run_round(f, a, b, 1, k_calls), 0);
  // Late answers are read in order before this one, and dropped.
  EXPECT_EQ(f.call_tool_text("work", {{"n", 1}, {"organization", k_beta}}), std::string(k_beta) + ":1");
  EXPECT_EQ(f.hub().registry().pending_count(), 0u);
  const std::size_t after_second = test::heap_in_use();
  EXPECT_LT(after_second, after_first + 4 * 1024 * 1024) << after_first << " -> " << after_second;

  // Every call reached its tab exactly once, and every piece of noise was
  // read and skipped.
  EXPECT_EQ(a.requests() + b.requests(), 2u * 64u * k_calls + 2u);
  std::map<Mode, std::size_t> modes;
  for (std::int64_t n = 0; n < 2 * 64 * 100; ++n) {
    if (n % 100 < k_calls) ++modes[mode_of(n)];
  }
  EXPECT_EQ(log.count("Unexpected response ID type: string"), modes[Mode::string_id_first]);
  EXPECT_EQ(log.count("Failed to parse browser response from"), modes[Mode::garbage_first]);
}

TEST(FaultTest, TabsThatGoAwayMidFlightLeaveNoWaiterBehind) {
  test::LogCapture log;
  HubFixture f;
  auto steady = f.connect_tab(k_acme, "acme");
  steady->on_tool("t", TabReply::text("steady"));
  // Every way a tab can end: close frames with each code class, and a
  // connection that just drops.
  const std::vector<int> codes{1000, 1001, 1002, 1003, 1007, 1008, 1009, 1011, 3000, 4000, 0};
  std::vector<std::unique_ptr<FakeTab>> leaving;
  for (const int code : codes) {
    const std::string org = "https://close-" + std::to_string(code) + ".nuvrel.com/";
    leaving.push_back(f.connect_tab(org, ""));
    leaving.back()->on_tool("t", TabReply::never());
  }
  std::vector<std::future<std::string>> waiting;
  for (const auto& tab : leaving) {
    for (int i = 0; i < 4; ++i) {
      waiting.push_back(std::async(std::launch::async, [&f, org = tab->full_url()] {
        return f.call_tool_text("t", {{"organization", org}});
      }));
    }
  }
  for (std::size_t i = 0; i < leaving.size(); ++i) {
    ASSERT_TRUE(leaving[i]->wait_for_requests(4));
    if (codes[i] == 0) {
      leaving[i]->drop();
    } else {
      leaving[i]->close(static_cast<std::uint16_t>(codes[i]), "bye");
    }
  }
  for (const auto& tab : leaving) {
    EXPECT_TRUE(log.wait_for("Organization disconnected: " + tab->full_url())) << tab->full_url();
  }
  // The tab that stays is served while the others' waiters wait.
  EXPECT_EQ(f.call_tool_text("t", {{"organization", k_acme}}), "steady");
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    EXPECT_EQ(waiting[i].get(), timeout_text(leaving[i / 4]->full_url()));
  }
  EXPECT_EQ(f.hub().registry().pending_count(), 0u);
  EXPECT_EQ(f.hub().registry().keys(), std::vector<std::string>{k_acme});
}

TEST(FaultTest, TricklingAndIdleClientsDoNotStarveOthers) {
  HubFixture f;
  auto tab = f.connect_tab(k_acme, "acme");
  tab->on_tool("t", TabReply::text("served"));
  asio::io_context io;
  const asio::ip::tcp::endpoint mcp(asio::ip::make_address_v4("127.0.0.1"), f.mcp_port());
  // Half a header line, a header without its body, an open event stream,
  // and a connection that says nothing at all: 50 of each.
  const std::vector<std::string> openings{
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le",
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\"",
      "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n",
      "",
  };
  std::vector<asio::ip::tcp::socket> slow;
  for (int i = 0; i < 50; ++i) {
    for (const auto& opening : openings) {
      slow.emplace_back(io).connect(mcp);
      if (!opening.empty()) asio::write(slow.back(), asio::buffer(opening));
    }
  }
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 16; ++i) {
    calls.push_back(std::async(std::launch::async, [&f] { return f.call_tool_text("t"); }));
  }
  for (auto& c : calls) EXPECT_EQ(c.get(), "served");
  EXPECT_EQ(f.rpc("ping").at("result"), json::object());
}

}  // namespace
}  // namespace nuvrel::hub
