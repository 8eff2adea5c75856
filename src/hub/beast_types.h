#pragma once

// Beast types shared by the hub's listener files; kept out of every header
// that the rest of the program includes.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace nuvrel::hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

using WsStream = websocket::stream<beast::tcp_stream>;

}  // namespace nuvrel::hub
