/*
 * Runs the HTTP client against local servers that answer with a fixed byte string and keep the
 * requests they got. The first tests check that a reply comes back complete whichever way its body
 * is framed: by length, by chunks or by the closing of the connection. The later ones check which
 * stage a failed exchange reports, and that a deadline ends the wait for a peer that accepts but
 * stays silent.
 */
#include "base/http_client.h"

#include "support/canned_http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace nuvrel::base {
namespace {

using test::CannedHttpServer;

TEST(HttpClient, ReadsWholeBodyAndHeadersWhateverTheStatus) {
  const std::string big(3 * 1024 * 1024, 'x');  // past Beast's default response limit
  CannedHttpServer server("HTTP/1.1 404 Not Found\r\nX-Thing: a\r\nContent-Length: " + std::to_string(big.size()) +
                          "\r\n\r\n" + big);
  auto r = http_get(server.port(), "/blob/download?guid=1");
  // A 404 is still a complete exchange, so the result holds a response; only transport failures
  // make it an error.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 404);
  // The server sent "X-Thing", so the lookup has to ignore case.
  EXPECT_EQ(r->header("x-thing"), "a");
  EXPECT_EQ(r->header("absent"), "");
  EXPECT_EQ(r->body.size(), big.size());
  EXPECT_EQ(server.requests().at(0).target, "/blob/download?guid=1");
}

TEST(HttpClient, BodyUntilCloseAndChunked) {
  // With neither a length nor chunking in the head, the end of the connection is what ends the
  // body.
  CannedHttpServer until_close("HTTP/1.1 200 OK\r\n\r\nall of it");
  auto a = http_post(until_close.port(), "/x", "text/plain", "hello");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->body, "all of it");
  EXPECT_EQ(until_close.requests().at(0).body, "hello");

  // Chunks of 3 and 2 bytes and the closing zero chunk must join to "abcde", with no framing left
  // in the body.
  CannedHttpServer chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  auto b = http_get(chunked.port(), "/");
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->body, "abcde");
}

TEST(HttpClient, FailureStages) {
  // The head is complete and promises 10 bytes, but 3 arrive, so the failure belongs to the body
  // stage.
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
  // The server sends all 10 bytes it declares; the limit of 4 alone makes this fail, and it counts
  // as a body failure.
  request.max_body = 4;
  auto over = http_exchange(request);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().stage, HttpStage::receive_body);

  request.port = 0;
  auto bad_port = http_exchange(request);
  ASSERT_FALSE(bad_port);
  EXPECT_EQ(bad_port.error().stage, HttpStage::connect);
}

TEST(HttpClient, DeadlineEndsASilentPeer) {
  // A listener that accepts (through the backlog) but never answers.
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port, which local_endpoint() then reports.
  boost::asio::ip::tcp::acceptor mute(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto started = std::chrono::steady_clock::now();
  auto r = http_get(mute.local_endpoint().port(), "/", std::chrono::milliseconds(200));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().timed_out);
  // The connection itself succeeds, so the 200 ms run out while the client waits for the head.
  EXPECT_EQ(r.error().stage, HttpStage::receive_head);
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace nuvrel::base
