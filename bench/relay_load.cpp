// Load generator of the relay benchmark: the same client drives the hub and
// the Node.js relay, and measures the direct tab round trip they add to.
//
//   relay_load http    --port P --calls N --concurrency C [--pid X]
//   relay_load direct  --ws-port Q --calls N --concurrency C
//   relay_load pending --port P --calls N --pid X
//   relay_load rss     --pid X
//   relay_load idle    --port P --calls N --concurrency C --pid X
//   relay_load streams --port P --ws-port Q --concurrency C --pid X
//
// http: C keep-alive connections POST tools/call "echo" to /mcp one after
// another until N calls are answered; prints latency percentiles, the rate
// and, with --pid, the CPU time the relay process spent per call.
// direct: listens on Q for relay_tab and sends it the same tools/call over
// the WebSocket itself, C at a time: the round trip without a relay.
// pending: opens N connections, each with one call of tool "hang" that the
// tab never answers, and prints the relay's resident memory with all N
// waiting. rss: prints the process's resident memory.
// idle: opens C keep-alive connections, makes one call on each and leaves
// them open, idle; prints the relay's resident memory then, and the
// latencies of N calls made one at a time on another connection meanwhile.
// streams: opens C event streams (GET /mcp), prints the relay's resident
// memory with them open, then connects as a tab (hello on Q) and prints how
// long after the hello the first and the last stream got their
// tools/list_changed (the hub's quiet time included).
// Every mode prints one line of key=value pairs; bench/relay_bench.sh
// collects them.

#include "relay_load.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace relay_bench {
namespace {

namespace http = beast::http;

struct Options {
  std::string mode;
  std::uint16_t port = 0;
  std::uint16_t ws_port = 0;
  int calls = 0;
  int concurrency = 1;
  int pid = 0;
};

std::string call_body(int n, const char* tool) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(n) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":{"n":)" + std::to_string(n) + "}}}";
}

http::request<http::string_body> post(std::uint16_t port, std::string body) {
  http::request<http::string_body> req{http::verb::post, "/mcp", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::content_type, "application/json");
  req.keep_alive(true);
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

asio::awaitable<bool> connect(beast::tcp_stream& stream, std::uint16_t port) {
  auto [ec] = co_await stream.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), k_tuple);
  if (!ec) stream.socket().set_option(tcp::no_delay(true));
  co_return !ec;
}

/// One keep-alive connection making calls until the shared counter runs out.
asio::awaitable<void> http_worker(const Options& o, Run& run) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  if (!co_await connect(stream, o.port)) {
    run.errors += o.calls;
    co_return;
  }
  beast::flat_buffer buffer;
  while (run.next < o.calls) {
    const int n = ++run.next;
    auto req = post(o.port, call_body(n, "echo"));
    const auto start = Clock::now();
    auto [ec, sent] = co_await http::async_write(stream, req, k_tuple);
    http::response<http::string_body> res;
    if (!ec) std::tie(ec, sent) = co_await http::async_read(stream, buffer, res, k_tuple);
    run.record(start);
    const bool ok = !ec && res.result_int() == 200 && res.body().find("\"ok " + std::to_string(n) + "\"") != std::string::npos;
    if (!ok) ++run.errors;
    if (ec) co_return;
  }
}

int run_http(const Options& o) {
  asio::io_context io(1);
  Run run;
  const CpuTime before = cpu_time(o.pid);
  run.begin = Clock::now();
  for (int i = 0; i < o.concurrency; ++i) asio::co_spawn(io, http_worker(o, run), fail_run);
  io.run();
  report("http", o.concurrency, run, o.pid ? std::optional(cpu_time(o.pid) - before) : std::nullopt);
  return run.errors == 0 ? 0 : 1;
}

/// The direct round trip: this process plays the relay's WebSocket side.
class DirectRun {
 public:
  DirectRun(const Options& o, WsStream& ws) : m_options(o), m_ws(ws) {}

  /// Wakes the caller of each answer; ends once every call is answered.
  asio::awaitable<void> read_loop() {
    beast::flat_buffer buffer;
    int answered = 0;
    while (answered < m_options.calls) {
      auto [ec, n] = co_await m_ws.async_read(buffer, k_tuple);
      if (ec) break;
      const auto id = answer_id(beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
      if (auto it = m_waiting.find(id); it != m_waiting.end()) {
        // Expiring (not cancelling) also wakes a caller that has not started
        // waiting yet, because it is still writing.
        it->second->expires_at(asio::steady_timer::time_point::min());
        ++answered;
      }
    }
    if (answered == m_options.calls) co_return;
    m_failed = true;
    for (auto& [id, timer] : m_waiting) {
      ++m_run.errors;
      timer->expires_at(asio::steady_timer::time_point::min());
    }
  }

  asio::awaitable<void> caller() {
    asio::steady_timer wake(co_await asio::this_coro::executor);
    while (m_run.next < m_options.calls && !m_failed) {
      const int n = ++m_run.next;
      wake.expires_at(asio::steady_timer::time_point::max());
      m_waiting.emplace(n, &wake);
      const auto start = Clock::now();
      co_await send(call_request(n));
      co_await wake.async_wait(k_tuple);
      m_waiting.erase(n);
      m_run.record(start);
    }
  }

  Run& run() { return m_run; }

 private:
  static std::string call_request(int n) { return call_body(n, "echo"); }

  static int answer_id(std::string_view message) {
    const auto at = message.find("\"id\":");
    return at == std::string_view::npos ? -1 : std::atoi(message.data() + at + 5);
  }

  /// Beast allows one write at a time: queue behind the writer in progress.
  asio::awaitable<void> send(std::string message) {
    m_queue.push_back(std::move(message));
    if (m_writing) co_return;
    m_writing = true;
    while (!m_queue.empty()) {
      std::string next = std::move(m_queue.front());
      m_queue.pop_front();
      auto [ec, n] = co_await m_ws.async_write(asio::buffer(next), k_tuple);
      if (ec) break;
    }
    m_writing = false;
  }

  const Options& m_options;
  WsStream& m_ws;
  Run m_run;
  std::map<int, asio::steady_timer*> m_waiting;
  std::deque<std::string> m_queue;
  bool m_writing = false;
  bool m_failed = false;
};

asio::awaitable<void> direct_main(const Options& o, int& status) {
  auto ex = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(ex, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), o.ws_port));
  WsStream ws(co_await acceptor.async_accept(asio::use_awaitable));
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
  co_await ws.async_accept(asio::use_awaitable);
  ws.text(true);
  beast::flat_buffer hello;
  co_await ws.async_read(hello, asio::use_awaitable);
  DirectRun direct(o, ws);
  direct.run().begin = Clock::now();
  int done = 0;
  const auto count = [&](std::exception_ptr) { ++done; };
  asio::co_spawn(ex, direct.read_loop(), count);
  for (int i = 0; i < o.concurrency; ++i) asio::co_spawn(ex, direct.caller(), count);
  asio::steady_timer poll(ex);
  while (done < o.concurrency + 1) {
    poll.expires_after(std::chrono::milliseconds(5));
    co_await poll.async_wait(k_tuple);
  }
  report("direct", o.concurrency, direct.run(), std::nullopt);
  co_await ws.async_close(websocket::close_code::normal, k_tuple);
  status = direct.run().errors == 0 ? 0 : 1;
}

int run_direct(const Options& o) {
  asio::io_context io(1);
  int status = 1;
  asio::co_spawn(io, direct_main(o, status), fail_run);
  io.run();
  return status;
}

/// Sends one call the tab never answers and keeps the connection open.
asio::awaitable<void> pending_call(const Options& o, int n, int& sent) {
  auto stream = std::make_shared<beast::tcp_stream>(co_await asio::this_coro::executor);
  if (!co_await connect(*stream, o.port)) co_return;
  auto req = post(o.port, call_body(n, "hang"));
  auto [ec, bytes] = co_await http::async_write(*stream, req, k_tuple);
  if (!ec) ++sent;
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  co_await http::async_read(*stream, buffer, res, k_tuple);  // ends when the run closes it
}

int run_pending(const Options& o) {
  asio::io_context io(1);
  int sent = 0;
  for (int n = 1; n <= o.calls; ++n) asio::co_spawn(io, pending_call(o, n, sent), fail_run);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (sent < o.calls && Clock::now() < deadline) io.run_for(std::chrono::milliseconds(10));
  // Let the relay read every request and forward it to the tab.
  io.run_for(std::chrono::milliseconds(1500));
  std::printf("pending calls=%d sent=%d rss_kib=%ld\n", o.calls, sent, rss_kib(o.pid));
  std::fflush(stdout);
  io.stop();
  return sent == o.calls ? 0 : 1;
}

/// Makes one call on a fresh keep-alive connection and then holds it open,
/// idle, until the run closes it.
asio::awaitable<void> idle_connection(const Options& o, int n, int& ready) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  if (!co_await connect(stream, o.port)) co_return;
  auto req = post(o.port, call_body(n, "echo"));
  auto [ec, bytes] = co_await http::async_write(stream, req, k_tuple);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) std::tie(ec, bytes) = co_await http::async_read(stream, buffer, res, k_tuple);
  if (ec || res.result_int() != 200) co_return;
  ++ready;
  char sink[1];
  co_await stream.async_read_some(asio::buffer(sink), k_tuple);  // ends when the run closes it
}

int run_idle(const Options& o) {
  asio::io_context io(1);
  int ready = 0;
  for (int n = 1; n <= o.concurrency; ++n) asio::co_spawn(io, idle_connection(o, n, ready), fail_run);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (ready < o.concurrency && Clock::now() < deadline) io.run_for(std::chrono::milliseconds(10));
  const long rss = rss_kib(o.pid);
  Run run;
  run.begin = Clock::now();
  Options one = o;
  one.concurrency = 1;
  asio::co_spawn(io, http_worker(one, run), fail_run);
  while (run.micros.size() + static_cast<std::size_t>(run.errors) < static_cast<std::size_t>(o.calls) &&
         Clock::now() < deadline + std::chrono::seconds(60)) {
    io.run_for(std::chrono::milliseconds(10));
  }
  std::printf("idle connections=%d ready=%d rss_kib=%ld ", o.concurrency, ready, rss);
  report("http", 1, run, std::nullopt);
  io.stop();
  return ready == o.concurrency && run.errors == 0 ? 0 : 1;
}

/// One event stream: waits for its head, then for its first event.
asio::awaitable<void> event_stream(const Options& o, int& open, std::vector<Clock::time_point>& heard) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  if (!co_await connect(stream, o.port)) co_return;
  const std::string get = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(get), k_tuple);
  std::string seen;
  char piece[1024];
  bool head = false;
  while (!ec) {
    std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(piece), k_tuple);
    seen.append(piece, n);
    if (!head && seen.find("\r\n\r\n") != std::string::npos) {
      head = true;
      ++open;
    }
    if (seen.find("notifications/tools/list_changed") != std::string::npos) {
      heard.push_back(Clock::now());
      co_return;
    }
  }
}

asio::awaitable<void> hello_tab(const Options& o, Clock::time_point& sent, std::unique_ptr<WsStream>& ws) {
  ws = std::make_unique<WsStream>(co_await asio::this_coro::executor);
  if (!co_await connect(beast::get_lowest_layer(*ws), o.ws_port)) co_return;
  auto [ec] = co_await ws->async_handshake("127.0.0.1:" + std::to_string(o.ws_port), "/ws", k_tuple);
  if (ec) co_return;
  sent = Clock::now();
  const std::string hello = R"({"type":"hello","hostname":"bench","fullUrl":"https://bench.nuvrel.com/","orgId":"b"})";
  co_await ws->async_write(asio::buffer(hello), k_tuple);
  beast::flat_buffer buffer;
  co_await ws->async_read(buffer, k_tuple);  // ends when the run closes it
}

int run_streams(const Options& o) {
  asio::io_context io(1);
  int open = 0;
  std::vector<Clock::time_point> heard;
  for (int i = 0; i < o.concurrency; ++i) asio::co_spawn(io, event_stream(o, open, heard), fail_run);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (open < o.concurrency && Clock::now() < deadline) io.run_for(std::chrono::milliseconds(10));
  const long rss = rss_kib(o.pid);
  Clock::time_point sent{};
  std::unique_ptr<WsStream> ws;
  asio::co_spawn(io, hello_tab(o, sent, ws), fail_run);
  while (heard.size() < static_cast<std::size_t>(o.concurrency) && Clock::now() < deadline + std::chrono::seconds(30))
    io.run_for(std::chrono::milliseconds(5));
  const auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - sent).count(); };
  std::sort(heard.begin(), heard.end());
  std::printf("streams count=%d open=%d heard=%zu rss_kib=%ld first_ms=%.1f last_ms=%.1f\n", o.concurrency, open,
              heard.size(), rss, heard.empty() ? 0.0 : ms(heard.front()), heard.empty() ? 0.0 : ms(heard.back()));
  std::fflush(stdout);
  io.stop();
  return heard.size() == static_cast<std::size_t>(o.concurrency) ? 0 : 1;
}

Options parse(int argc, char** argv) {
  Options o;
  if (argc > 1) o.mode = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (key == "--port") o.port = static_cast<std::uint16_t>(value);
    else if (key == "--ws-port") o.ws_port = static_cast<std::uint16_t>(value);
    else if (key == "--calls") o.calls = value;
    else if (key == "--concurrency") o.concurrency = value;
    else if (key == "--pid") o.pid = value;
    else o.mode = "usage";
  }
  return o;
}

}  // namespace
}  // namespace relay_bench

int main(int argc, char** argv) {
  using namespace relay_bench;
  const Options o = parse(argc, argv);
  raise_descriptor_limit();
  if (o.mode == "http" && o.port && o.calls > 0) return run_http(o);
  if (o.mode == "direct" && o.ws_port && o.calls > 0) return run_direct(o);
  if (o.mode == "pending" && o.port && o.pid) return run_pending(o);
  if (o.mode == "idle" && o.port && o.pid && o.calls > 0) return run_idle(o);
  if (o.mode == "streams" && o.port && o.ws_port && o.pid) return run_streams(o);
  if (o.mode == "rss" && o.pid) {
    std::printf("rss rss_kib=%ld\n", rss_kib(o.pid));
    return 0;
  }
  std::fprintf(stderr,
               "usage: relay_load http --port P --calls N --concurrency C [--pid X]\n"
               "       relay_load direct --ws-port Q --calls N --concurrency C\n"
               "       relay_load pending --port P --calls N --pid X\n"
               "       relay_load rss --pid X\n"
               "       relay_load idle --port P --calls N --concurrency C --pid X\n"
               "       relay_load streams --port P --ws-port Q --concurrency C --pid X\n");
  return 2;
}
