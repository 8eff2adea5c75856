#include "support/hub_fixture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <string>

namespace nuvrel::hub {
namespace {

using test::HubFixture;

/// Sends `requests` on one connection and returns every byte of the
/// answers, up to the server's close.
std::string send_and_read(std::uint16_t port, const std::string& requests) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  asio::write(socket, asio::buffer(requests));
  std::string answers;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(answers), ec);
  return answers;
}

// A HEAD answer announces the length of the answer a GET would get and
// carries no body, so the next answer on a kept-alive connection starts
// right after its head.
TEST(HeadAnswers, CarryHeadersButNoBody) {
  HubFixture f;
  struct Case {
    const char* name;
    std::uint16_t port;
    std::string target;
    std::string status_line;
    std::string length;
  };
  const Case cases[] = {
      {"blob download", f.mcp_port(), "/blob/download?workspace=w&blob=b", "HTTP/1.1 405 Method Not Allowed", "19"},
      {"blob upload", f.mcp_port(), "/blob/upload?workspace=w&filename=f&mime_type=m", "HTTP/1.1 405 Method Not Allowed",
       "19"},
      {"mcp", f.mcp_port(), "/mcp", "HTTP/1.1 405 Method Not Allowed", "0"},
      {"websocket port", f.ws_port(), "/anything", "HTTP/1.1 404 Not Found", "19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string answers = send_and_read(c.port, "HEAD " + c.target + " HTTP/1.1\r\n" + host + "\r\n" + "HEAD " +
                                                     c.target + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    const std::size_t first_end = answers.find("\r\n\r\n");
    ASSERT_NE(first_end, std::string::npos) << answers;
    const std::string first = answers.substr(0, first_end + 4);
    EXPECT_TRUE(first.starts_with(c.status_line + "\r\n")) << first;
    EXPECT_NE(first.find("Content-Length: " + c.length + "\r\n"), std::string::npos) << first;
    const std::string rest = answers.substr(first_end + 4);
    EXPECT_TRUE(rest.starts_with(c.status_line + "\r\n")) << rest;
    EXPECT_TRUE(rest.ends_with("\r\n\r\n")) << rest;
  }
}

}  // namespace
}  // namespace nuvrel::hub
