/*
 * Accepts loopback connections on one background thread, records the requests it can read and
 * sends the same raw bytes whatever was asked. A connection is served to its end before the next
 * accept is queued, so clients take turns. The mutex guards the request list, which a test may
 * read from its own thread while the server is adding to it.
 */
#include "support/canned_http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fmt/format.h>

namespace nuvrel::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

struct CannedHttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::string raw;
  mutable std::mutex mutex;
  std::vector<ReceivedRequest> received;
  std::thread thread;

  void accept_next() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(socket);
      accept_next();
    });
  }

  void serve(tcp::socket& socket) {
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    boost::system::error_code ec;
    http::read(socket, buffer, req, ec);
    if (!ec) {
      // Recorded before the answer is sent, so a client that has its answer will find its request
      // in requests().
      std::lock_guard lock(mutex);
      received.push_back({std::string(req.method_string()), std::string(req.target()),
                          std::string(req[http::field::host]), std::string(req[http::field::content_type]),
                          req.body()});
    }
    // An empty answer means closing without a reply. Errors go to ec, so a client that hangs up
    // can't throw on this thread.
    if (!raw.empty()) asio::write(socket, asio::buffer(raw), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }
};

CannedHttpServer::CannedHttpServer(std::string raw_response) : m_impl(std::make_unique<Impl>()) {
  m_impl->raw = std::move(raw_response);
  m_port = m_impl->acceptor.local_endpoint().port();
  // Queued before the thread starts, because run() returns at once when there is no work.
  m_impl->accept_next();
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

CannedHttpServer::~CannedHttpServer() {
  // Closing on the server's own thread keeps the acceptor to one thread. The pending accept then
  // fails and queues no other, so run() returns and the join can finish.
  asio::post(m_impl->io, [impl = m_impl.get()] { impl->acceptor.close(); });
  m_impl->thread.join();
}

std::vector<ReceivedRequest> CannedHttpServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->received;
}

std::string CannedHttpServer::response(int status, std::string_view body, std::string_view content_type) {
  return fmt::format("HTTP/1.1 {} X\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                     content_type, body.size(), body);
}

}  // namespace nuvrel::test
