#pragma once

// Beast types shared by the hub's listener files; kept out of every header
// that the rest of the program includes.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace nuvrel::hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Plain sockets below Beast: no connection here uses a stream-level
// time-out (the WebSocket stream keeps its own), and the timed stream's
// bookkeeping cost every read and write of the relay path.
using WsStream = websocket::stream<tcp::socket>;

}  // namespace nuvrel::hub
