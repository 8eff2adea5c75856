#include "hub/event_stream.h"

#include "hub/org_change_feed.h"
#include "support/event_stream_client.h"
#include "support/hub_fixture.h"
#include "support/log_capture.h"
#include "support/org_change_watcher.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace nuvrel::hub {
namespace {

using namespace std::chrono_literals;
using test::EventStreamClient;
using test::HubFixture;

const std::string k_notification = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";

HubSettings stream_settings() {
  auto s = HubFixture::fast_settings();
  s.org_change_quiet = 20ms;
  return s;
}

TEST(EventStream, TellsEveryStreamOfEachSettledChange) {
  // One io thread, as the program runs; several, where each connection and
  // the feed have strands of their own.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    auto settings = stream_settings();
    settings.io_threads = threads;
    HubFixture f(settings);
    test::OrgChangeWatcher watcher(f.hub().org_changes());
    EventStreamClient first(f.mcp_port());
    EventStreamClient second(f.mcp_port());
    ASSERT_TRUE(first.wait_open());
    ASSERT_TRUE(second.wait_open());
    EXPECT_EQ(first.head().header("Content-Type"), "text/event-stream");
    EXPECT_EQ(first.head().header("Cache-Control"), "no-cache");

    auto acme = f.connect_tab("https://acme.nuvrel.com/");
    ASSERT_TRUE(first.wait_for_events(1));
    auto beta = f.connect_tab("https://beta.nuvrel.com/");
    ASSERT_TRUE(watcher.wait_for(2));
    acme->drop();
    ASSERT_TRUE(watcher.wait_for(3));
    for (auto* stream : {&first, &second}) {
      ASSERT_TRUE(stream->wait_for_events(3));
      EXPECT_EQ(stream->events(), std::vector<std::string>(3, k_notification));
      // Byte for byte: an event of type message, its data line, a blank line.
      const std::string event(k_tools_list_changed_event);
      EXPECT_EQ(stream->body(), event + event + event);
    }
  }
}

TEST(EventStream, CarriesAKeepAliveCommentWhenSilent) {
  auto settings = stream_settings();
  settings.event_keep_alive = 30ms;
  HubFixture f(settings);
  EventStreamClient stream(f.mcp_port());
  ASSERT_TRUE(stream.wait_open());
  ASSERT_TRUE(stream.wait_for_text(std::string(k_keep_alive_comment) + std::string(k_keep_alive_comment)));
  EXPECT_TRUE(stream.events().empty());
  auto acme = f.connect_tab("https://acme.nuvrel.com/");
  ASSERT_TRUE(stream.wait_for_events(1));
}

TEST(EventStream, StreamsLeaveWithTheirClientsAndEndWhenTheHubStops) {
  auto f = std::make_unique<HubFixture>(stream_settings());
  auto& feed = f->hub().org_changes();
  {
    std::vector<std::unique_ptr<EventStreamClient>> streams;
    for (int i = 0; i < 20; ++i) streams.push_back(std::make_unique<EventStreamClient>(f->mcp_port()));
    for (auto& s : streams) ASSERT_TRUE(s->wait_open());
    EXPECT_TRUE(test::eventually([&] { return feed.listener_count() == 20; }));
  }
  EXPECT_TRUE(test::eventually([&] { return feed.listener_count() == 0; }));

  EventStreamClient open(f->mcp_port());
  ASSERT_TRUE(open.wait_open());
  const auto started = std::chrono::steady_clock::now();
  f.reset();
  EXPECT_TRUE(open.wait_ended(1s));
  // Ended by the stop itself, not cut off when its grace ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, stream_settings().stop_grace);
}

TEST(EventStream, AClientThatStopsReadingIsClosedWithoutHoldingUpTheOthers) {
  auto settings = stream_settings();
  settings.org_change_quiet = 1ms;
  settings.event_queue_limit = 2;
  settings.event_send_buffer = 4096;
  HubFixture f(settings);
  test::LogCapture log;
  test::OrgChangeWatcher watcher(f.hub().org_changes());

  // A client that asks for the stream and then never reads: its socket's
  // buffers fill, then the hub's queue for it, then the hub lets it go.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket stalled(io);
  stalled.open(boost::asio::ip::tcp::v4());
  stalled.set_option(boost::asio::socket_base::receive_buffer_size(1024));
  stalled.connect({boost::asio::ip::make_address_v4("127.0.0.1"), f.mcp_port()});
  const std::string get = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  boost::asio::write(stalled, boost::asio::buffer(get));
  EventStreamClient reading(f.mcp_port());
  ASSERT_TRUE(reading.wait_open());
  ASSERT_TRUE(test::eventually([&] { return f.hub().org_changes().listener_count() == 3; }));

  // Every flap is one settled change; each adds one event to the stalled
  // stream, which its buffers hold for a while.
  class IdleLink final : public TabLink {
   public:
    bool send(std::string, std::string, std::int64_t) override { return true; }
    void close() override {}
  };
  std::size_t changes = 0;
  while (!log.contains("MCP event stream closed") && changes < 20000) {
    auto link = std::make_shared<IdleLink>();
    f.hub().registry().register_org(OrgConnection{link, "", "https://acme.nuvrel.com/", ""});
    ASSERT_TRUE(watcher.wait_for(++changes));
    f.hub().registry().deregister_if_current("https://acme.nuvrel.com/", link.get());
    ASSERT_TRUE(watcher.wait_for(++changes));
  }
  ASSERT_TRUE(log.contains("MCP event stream closed: its client stopped reading (2 messages waiting)"))
      << changes << " changes";
  // The reading stream heard every change, and the hub still answers.
  ASSERT_TRUE(reading.wait_for_events(changes));
  EXPECT_EQ(reading.events().size(), changes);
  EXPECT_EQ(f.rpc("ping").at("result"), boost::json::object());
  EXPECT_TRUE(test::eventually([&] { return f.hub().org_changes().listener_count() == 2; }));
}

}  // namespace
}  // namespace nuvrel::hub
