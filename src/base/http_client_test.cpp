/*
 * Runs the blocking HTTP client against local peers: a canned server that sends back prepared
 * bytes, and raw Asio sockets that refuse or never answer. Successful exchanges are checked from
 * both ends, by the result the client returns and the request the server recorded. For failures,
 * each peer or request is chosen to break the exchange at one known point, so the test can name
 * the stage the error must carry and whether it counts as timed out or interrupted.
 */
#include "base/http_client.h"

#include "support/canned_http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace nuvrel::base {
namespace {

using test::CannedHttpServer;

TEST(HttpClient, ReadsWholeBodyAndHeadersWhateverTheStatus) {
  const std::string big(3 * 1024 * 1024, 'x');  // past Beast's default response limit
  CannedHttpServer server("HTTP/1.1 404 Not Found\r\nX-Thing: a\r\nContent-Length: " + std::to_string(big.size()) +
                          "\r\n\r\n" + big);
  auto r = http_get(server.port(), "/blob/download?guid=1");
  ASSERT_TRUE(r) << r.error().message;
  // A 404 is still a completed exchange: the result holds a response, and judging the status is
  // left to the caller.
  EXPECT_EQ(r->status, 404);
  // The server sent "X-Thing", so the lookup ignores case; a header that is absent reads as empty
  // text, not as an error.
  EXPECT_EQ(r->header("x-thing"), "a");
  EXPECT_EQ(r->header("absent"), "");
  EXPECT_EQ(r->body.size(), big.size());
  EXPECT_EQ(server.requests().at(0).target, "/blob/download?guid=1");
}

TEST(HttpClient, BodyUntilCloseAndChunked) {
  // With neither a length nor chunked coding, the body runs until the server closes, so end of
  // stream is a normal end here.
  CannedHttpServer until_close("HTTP/1.1 200 OK\r\n\r\nall of it");
  auto a = http_post(until_close.port(), "/x", "text/plain", "hello");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->body, "all of it");
  EXPECT_EQ(until_close.requests().at(0).body, "hello");

  // Chunks of 3 and 2 bytes, then the zero chunk that ends the body; sizes and line breaks must
  // not leak into the result.
  CannedHttpServer chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  auto b = http_get(chunked.port(), "/");
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->body, "abcde");
}

TEST(HttpClient, FailureStages) {
  // The head promises 10 bytes and 3 arrive. With a known length, an early end of stream is an
  // error, unlike in the read until close.
  CannedHttpServer truncated("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  auto body = http_get(truncated.port(), "/");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().stage, HttpStage::receive_body);

  CannedHttpServer silent("");
  auto head = http_get(silent.port(), "/");
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().stage, HttpStage::receive_head);

  CannedHttpServer limited("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
  HttpRequest request;
  request.port = limited.port();
  // The reply announces 10 bytes against a limit of 4: the exchange must fail rather than hand
  // back a shortened body.
  request.max_body = 4;
  auto over = http_exchange(request);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().stage, HttpStage::receive_body);

  request.port = 0;
  auto bad_port = http_exchange(request);
  ASSERT_FALSE(bad_port);
  EXPECT_EQ(bad_port.error().stage, HttpStage::connect);

  // A working port is put back, so that only the host can cause the next failure.
  request.port = limited.port();
  request.host = "localhost";  // names are never resolved
  auto by_name = http_exchange(request);
  ASSERT_FALSE(by_name);
  EXPECT_EQ(by_name.error().message, "invalid address localhost");
}

TEST(HttpClient, RefusedConnectionFailsAtConnect) {
  // Bound but not listening: the port stays ours and refuses connections.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket closed(io, boost::asio::ip::tcp::v4());
  closed.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  // The long deadline keeps a refusal distinct from a timeout.
  auto r = http_get(closed.local_endpoint().port(), "/", std::chrono::seconds(30));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, HttpStage::connect);
  EXPECT_EQ(r.error().message, "connection refused");
  EXPECT_FALSE(r.error().timed_out);
}

TEST(HttpClient, SendsALargeBodyWhole) {
  std::string body(768 * 1024, 'b');  // more than one write on loopback
  // Different bytes at the two ends make a lost or shifted end visible in a body of otherwise
  // equal bytes.
  body.front() = '<';
  body.back() = '>';
  CannedHttpServer server(CannedHttpServer::response(200, "ok"));
  auto r = http_post(server.port(), "/blob/upload", "application/octet-stream", body);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, body);
  EXPECT_EQ(server.requests()[0].content_type, "application/octet-stream");
}

TEST(HttpClient, DeadlineEndsASilentPeer) {
  // A listener that accepts (through the backlog) but never answers.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor mute(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto started = std::chrono::steady_clock::now();
  auto r = http_get(mute.local_endpoint().port(), "/", std::chrono::milliseconds(200));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().timed_out);
  EXPECT_EQ(r.error().stage, HttpStage::receive_head);
  // A wide margin over the 200 ms allowed, so a slow machine does not fail the test but a hang
  // does.
  EXPECT_LT(took, std::chrono::seconds(5));

  // A body larger than the socket buffers, to a peer that reads nothing: the
  // deadline ends the send.
  auto send = http_post(mute.local_endpoint().port(), "/", "text/plain", std::string(32 << 20, 'x'),
                        std::chrono::milliseconds(200));
  ASSERT_FALSE(send);
  EXPECT_TRUE(send.error().timed_out);
  EXPECT_EQ(send.error().stage, HttpStage::send);
}

TEST(HttpClient, InterruptEndsTheExchangeUnderWayAndLaterOnesUntilReset) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor mute(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  CannedHttpServer server(CannedHttpServer::response(200, "fine"));
  ExchangeInterrupt interrupt;
  // Written by the client thread and read here only after join(), so no lock is needed.
  std::optional<HttpResult> blocked, later, after_reset;
  std::thread client([&] {
    obey_interrupt(&interrupt);
    // The deadline only keeps a broken interrupt from hanging the test.
    blocked = http_get(mute.local_endpoint().port(), "/", std::chrono::seconds(60));
    later = http_get(server.port(), "/");
    interrupt.reset();
    after_reset = http_get(server.port(), "/");
    obey_interrupt(nullptr);
  });
  // Once accepted, the client has sent its request and waits for the head.
  boost::asio::ip::tcp::socket peer = mute.accept();
  // The interrupt stays raised until reset(), which is why the second call fails too although
  // nothing raises it again.
  interrupt.raise();
  client.join();

  // The star opens the optional, which the thread has filled; the assertion is on the HttpResult
  // inside.
  ASSERT_FALSE(*blocked);
  EXPECT_TRUE(blocked->error().interrupted);
  EXPECT_FALSE(blocked->error().timed_out);
  ASSERT_FALSE(*later);
  EXPECT_TRUE(later->error().interrupted);
  ASSERT_TRUE(*after_reset) << after_reset->error().message;
  EXPECT_EQ((*after_reset)->body, "fine");
  EXPECT_EQ(server.requests().size(), 1u);  // the interrupted call never connected
}

}  // namespace
}  // namespace nuvrel::base
