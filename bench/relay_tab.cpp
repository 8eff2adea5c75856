// A fast browser tab for the relay benchmark: connects to a relay's /ws,
// says hello and answers every tools/call at once, so that what the
// benchmark measures is the relay and not the tab.
//
//   relay_tab --ws-port Q
//
// Tool "echo" answers {"content":[{"type":"text","text":"ok <n>"}]}, where
// <n> is the call's argument n; tool "hang" is never answered (for the
// memory figure with calls pending). Runs until the relay closes the
// connection; retries the first connection for a few seconds, so it may be
// started together with the relay.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;

/// A task that throws ends the run loudly: io.run() passes the exception on.
void fail_run(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}
using tcp = asio::ip::tcp;
constexpr auto k_tuple = asio::as_tuple(asio::use_awaitable);

constexpr const char* k_tools =
    R"({"tools":[{"name":"echo","description":"Answers at once","inputSchema":{"type":"object"}},)"
    R"({"name":"hang","description":"Never answers","inputSchema":{"type":"object"}}]})";

/// The answer to one request, or "" when it gets none.
std::string answer(std::string_view message) {
  const json::value request = json::parse(message);
  const auto& o = request.as_object();
  const std::string id = json::serialize(o.at("id"));
  const auto method = o.at("method").as_string();
  std::string result;
  if (method == "tools/list") {
    result = k_tools;
  } else {
    const auto& params = o.at("params").as_object();
    if (params.at("name").as_string() == "hang") return {};
    const auto* args = params.if_contains("arguments");
    const auto* n = args && args->is_object() ? args->as_object().if_contains("n") : nullptr;
    result = R"({"content":[{"type":"text","text":"ok )" + (n ? json::serialize(*n) : std::string("0")) + R"("}]})";
  }
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
}

asio::awaitable<bool> connect(websocket::stream<beast::tcp_stream>& ws, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto [ec] = co_await beast::get_lowest_layer(ws).async_connect(endpoint, k_tuple);
    if (!ec) {
      beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
      auto [hs_ec] = co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), "/ws", k_tuple);
      co_return !hs_ec;
    }
    beast::get_lowest_layer(ws).close();
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await pause.async_wait(k_tuple);
  }
  co_return false;
}

asio::awaitable<void> run_tab(std::uint16_t port, int& status) {
  websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
  if (!co_await connect(ws, port)) {
    std::fprintf(stderr, "relay_tab: cannot connect to ws://127.0.0.1:%u/ws\n", port);
    status = 1;
    co_return;
  }
  ws.text(true);
  const std::string hello =
      R"({"type":"hello","hostname":"bench.example","fullUrl":"https://bench.example/","orgId":"bench"})";
  auto [hello_ec, sent] = co_await ws.async_write(asio::buffer(hello), k_tuple);
  if (hello_ec) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(buffer, k_tuple);
    if (ec) co_return;  // the relay went away: the run is over
    const std::string reply = answer(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
    if (reply.empty()) continue;
    auto [write_ec, written] = co_await ws.async_write(asio::buffer(reply), k_tuple);
    if (write_ec) co_return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--ws-port") != 0) {
    std::fprintf(stderr, "usage: relay_tab --ws-port PORT\n");
    return 2;
  }
  asio::io_context io(1);
  int status = 0;
  asio::co_spawn(io, run_tab(static_cast<std::uint16_t>(std::atoi(argv[2])), status), fail_run);
  io.run();
  return status;
}
