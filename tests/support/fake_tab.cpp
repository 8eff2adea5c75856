/*
 * Plays a browser tab for tests over a real WebSocket. The constructor connects, shakes hands and
 * sends the hello with blocking calls, and only then starts a thread that runs the io_context. On
 * that thread a read loop turns each message into a TabRequest, records it, picks a TabReply and
 * queues the answer, which a single writer coroutine sends. Test threads either touch
 * mutex-guarded state (requests, replies, end flags) or hand work to the io thread, and a
 * condition variable wakes those that wait. Destruction shuts the socket, waits for run() to
 * return, then joins.
 */
#include "support/fake_tab.h"

#include "base/json_read.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace nuvrel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;

std::string TabRequest::tool() const {
  // if_object() gives null for params of another type, so a request with missing or malformed
  // params yields "" and does not throw.
  const auto* o = params.if_object();
  const auto* name = o ? o->if_contains("name") : nullptr;
  return name && name->is_string() ? std::string(name->get_string()) : std::string();
}

json::value TabRequest::arguments() const {
  const auto* o = params.if_object();
  const auto* args = o ? o->if_contains("arguments") : nullptr;
  return args ? *args : json::value();
}

TabReply TabReply::result(std::string raw_json) { return TabReply{Kind::result, std::move(raw_json), 0, {}, {}}; }

TabReply TabReply::text(std::string text, bool is_error) {
  // A success leaves isError out altogether: text("hi") gives
  // {"content":[{"type":"text","text":"hi"}]}, and only is_error adds "isError":true behind it.
  json::object item{{"type", "text"}, {"text", text}};
  json::object result{{"content", json::array{item}}};
  if (is_error) result["isError"] = true;
  return TabReply::result(json::serialize(result));
}

TabReply TabReply::error(std::int64_t code, std::string message) {
  return TabReply{Kind::error, {}, code, std::move(message), {}};
}

TabReply TabReply::never() { return TabReply{Kind::never, {}, 0, {}, {}}; }
TabReply TabReply::raw(std::string message) { return TabReply{Kind::raw, std::move(message), 0, {}, {}}; }

// Works on a copy, so one reply can serve as the base for several delays.
TabReply TabReply::after(std::chrono::milliseconds d) const {
  TabReply copy = *this;
  copy.delay = d;
  return copy;
}

json::value FakeTab::tool(const std::string& name, const std::string& description) {
  return json::object{{"name", name}, {"description", description}, {"inputSchema", {{"type", "object"}}}};
}

struct FakeTab::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  asio::io_context io;
  // After the io_context, so destroyed before it.
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  std::thread thread;
  // Under the mutex where `tools` is concerned, since set_tools() may replace it at run time; the
  // other options are not written after construction and are read without the lock.
  Options options;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<TabRequest> requests;
  // Set when the read loop ends, which can be well before `finished`: a pending delayed answer
  // keeps run() going.
  bool closed = false;
  bool finished = false;  // io.run() has returned
  std::map<std::string, TabReply> table;
  Responder responder;

  // Touched on the io thread only.
  std::deque<std::string> outgoing;
  // True while a write_loop() is alive; enqueue() uses it to keep to one writer.
  bool writing = false;
  bool stopping = false;
  // Points at timers living in suspended send_later() frames; each frame removes its own entry
  // before it ends, so no pointer outlives its timer.
  std::set<asio::steady_timer*> timers;

  // A coroutine still suspended when its io_context is destroyed leaks its
  // frame, so the tab stops by failing every pending operation and letting
  // run() return on its own.
  void shut_down() {
    // Set first, so that coroutines resuming from the cancelled operations cannot queue new
    // messages. A second call does no harm: the socket errors are swallowed.
    stopping = true;
    outgoing.clear();
    // cancel() only schedules the handlers and never runs them inline, so no send_later() erases
    // from the set during this loop.
    for (auto* timer : timers) timer->cancel();
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(*ws).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // Runs on the constructor's thread before the io thread exists, which is why blocking calls on
  // the stream are fine here. Any failure leaves by exception.
  void connect(std::uint16_t port) {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    ws.emplace(std::move(socket));
    const std::string origin = options.origin;
    // The decorator is kept by the stream, so it captures its own copy of the origin.
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(beast::http::field::origin, origin);
    }));
    // 2^31 bytes (2 GiB), far above Beast's default limit, so that large requests do not end the
    // connection.
    ws->read_message_max(std::uint64_t{1} << 31);
    const std::string host = options.host.empty() ? "127.0.0.1:" + std::to_string(port) : options.host;
    websocket::response_type response;
    beast::error_code ec;
    ws->handshake(response, host, "/ws", ec);
    if (ec) {
      throw std::runtime_error("websocket handshake failed: " + ec.message() + " (HTTP " +
                               std::to_string(response.result_int()) + ")");
    }
    if (options.send_hello) {
      json::object hello{{"type", options.hello_type},
                         {"hostname", options.hostname},
                         {"fullUrl", options.full_url},
                         {"orgId", options.org_id}};
      ws->text(true);
      // Written before the read loop starts, so the hello is the first message the hub gets from
      // this tab.
      ws->write(asio::buffer(json::serialize(hello)));
    }
  }

  // A responder wins over the table and also answers tools/list. Setting an empty responder brings
  // the table back into use. Replies are copied out while the lock is held, so on_tool() may
  // replace an entry at any time.
  TabReply reply_to(const TabRequest& req) {
    std::unique_lock lock(mutex);
    if (responder) {
      // Called unlocked, so a responder may use the tab's own functions.
      Responder call = responder;
      // The responder still runs on the io thread: while it blocks, the tab neither reads nor
      // writes.
      lock.unlock();
      return call(req);
    }
    if (req.method == "tools/list") return TabReply::result(json::serialize(json::object{{"tools", options.tools}}));
    if (req.method == "tools/call") {
      const auto it = table.find(req.tool());
      if (it != table.end()) return it->second;
      return TabReply::error(-32601, "unknown tool: " + req.tool());
    }
    return TabReply::error(-32601, "Method not found");
  }

  static std::string message_for(const TabReply& reply, const json::value& id) {
    json::object envelope{{"jsonrpc", "2.0"}, {"id", id}};
    if (reply.kind == TabReply::Kind::error) {
      envelope["error"] = json::object{{"code", reply.error_code}, {"message", reply.error_message}};
      return json::serialize(envelope);
    }
    // The result is spliced in raw so that it reaches the hub byte for byte.
    std::string text = json::serialize(envelope);
    // Drops the closing brace to append the result: {"jsonrpc":"2.0","id":7} with body {} becomes
    // {"jsonrpc":"2.0","id":7,"result":{}}. The body is not checked, so a test can send malformed
    // JSON this way too.
    text.pop_back();
    return text + ",\"result\":" + reply.body + "}";
  }

  /// Completion handler of the tab's tasks: a task that throws ends the
  /// connection (which the test then sees as closed), and says why.
  auto on_task_end(const char* task) {
    return [this, task](std::exception_ptr e) {
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "fake tab %s: %s failed: %s\n", options.full_url.c_str(), task, ex.what());
      }
      writing = false;
      shut_down();
    };
  }

  // Io thread only, as it touches the queue without a lock. If a writer is already running it will
  // find the message itself; a second one would break Beast's rule of one outstanding write per
  // stream.
  void enqueue(std::string message) {
    if (stopping) return;
    outgoing.push_back(std::move(message));
    if (writing) return;
    writing = true;
    asio::co_spawn(io, write_loop(), on_task_end("writer"));
  }

  asio::awaitable<void> write_loop() {
    while (!outgoing.empty()) {
      // Moved into the coroutine frame, because the buffer must stay valid until the write
      // completes and the queue may change meanwhile.
      std::string message = std::move(outgoing.front());
      outgoing.pop_front();
      ws->text(true);
      // as_tuple turns a write error into a return value that is dropped here; the read loop is
      // what notices a broken connection.
      co_await ws->async_write(asio::buffer(message), asio::as_tuple(asio::use_awaitable));
    }
    // No suspension lies between the empty check and this line, so enqueue() cannot slip a message
    // in that nobody would send.
    writing = false;
  }

  asio::awaitable<void> send_later(std::string message, std::chrono::milliseconds delay) {
    asio::steady_timer timer(io, delay);
    timers.insert(&timer);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    timers.erase(&timer);
    // A cancelled timer reports an error and the message is dropped. If the timer had already
    // expired when the tab shut down, enqueue() refuses the message instead.
    if (!ec) enqueue(std::move(message));
  }

  void answer(const TabRequest& req) {
    const TabReply reply = reply_to(req);
    // Checked before the delay, so never().after(d) also sends nothing.
    if (reply.kind == TabReply::Kind::never) return;
    std::string message = reply.kind == TabReply::Kind::raw ? reply.body : message_for(reply, req.id);
    if (reply.delay.count() == 0) {
      enqueue(std::move(message));
    } else {
      // The wait happens in a coroutine of its own, so reading goes on and later requests may be
      // answered before this one.
      asio::co_spawn(io, send_later(std::move(message), reply.delay), on_task_end("delayed answer"));
    }
  }

  asio::awaitable<void> read_loop() {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws->async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      TabRequest req;
      req.raw = beast::buffers_to_string(buffer.data());
      // The buffer is reused; without this the next message would be appended behind the old one.
      buffer.consume(n);
      // The program's own reader: a browser reads JSON nested far deeper than
      // Boost's default of 32 levels.
      auto parsed = base::json_read::parse(req.raw);
      // Text that does not parse becomes null: the request keeps only its raw text, and without a
      // responder it is answered with "Method not found" and a null id.
      const json::value v = parsed ? std::move(*parsed) : json::value();
      if (v.is_object()) {
        const auto& o = v.get_object();
        if (const auto* id = o.if_contains("id")) req.id = *id;
        if (const auto* m = o.if_contains("method"); m && m->is_string()) req.method = std::string(m->get_string());
        if (const auto* p = o.if_contains("params")) req.params = *p;
      }
      // With recording off the list stays empty, so wait_for_requests() with n of 1 or more can
      // only time out.
      if (options.record) {
        std::lock_guard lock(mutex);
        requests.push_back(req);
      }
      changed.notify_all();
      // Recorded before it is answered, so once the hub has a reply, requests() already holds the
      // request.
      answer(req);
    }
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    changed.notify_all();
  }
};

FakeTab::FakeTab(std::uint16_t ws_port, Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {
  // Throws before the thread is started, so a failed handshake leaves no running thread behind.
  m_impl->connect(ws_port);
  asio::co_spawn(m_impl->io, m_impl->read_loop(), m_impl->on_task_end("reader"));
  m_impl->thread = std::thread([impl = m_impl.get()] {
    impl->io.run();
    std::lock_guard lock(impl->mutex);
    impl->finished = true;
    impl->changed.notify_all();
  });
}

FakeTab::FakeTab(std::uint16_t ws_port, std::string full_url, std::string hostname)
    : FakeTab(ws_port, make_options(std::move(full_url), std::move(hostname))) {}

FakeTab::Options FakeTab::make_options(std::string full_url, std::string hostname) {
  Options o;
  o.full_url = std::move(full_url);
  o.hostname = std::move(hostname);
  o.org_id = "org-1";
  return o;
}

FakeTab::~FakeTab() {
  drop();
  {
    std::unique_lock lock(m_impl->mutex);
    if (!m_impl->changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_impl->finished; })) {
      m_impl->io.stop();  // a stuck operation: better a leak report than a hung suite
    }
  }
  // The thread uses a raw pointer to the Impl, so it must have ended before m_impl is destroyed.
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

void FakeTab::on_tool(const std::string& tool, TabReply reply) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->table[tool] = std::move(reply);
}

void FakeTab::set_responder(Responder responder) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->responder = std::move(responder);
}

void FakeTab::set_tools(json::array tools) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->options.tools = std::move(tools);
}

void FakeTab::send_raw(const std::string& message) {
  // Dispatched, not posted: from a responder (on the tab's own thread) the
  // message must be queued at once, ahead of the reply it precedes.
  asio::dispatch(m_impl->io, [impl = m_impl.get(), message] { impl->enqueue(message); });
}

void FakeTab::close(std::uint16_t code, const std::string& reason) {
  // Posted because the stream belongs to the io thread. The end of the connection shows up later,
  // when the read loop fails and sets `closed`.
  asio::post(m_impl->io, [impl = m_impl.get(), code, reason] {
    impl->ws->async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), [](beast::error_code) {});
  });
}

void FakeTab::drop() {
  asio::post(m_impl->io, [impl = m_impl.get()] { impl->shut_down(); });
}

std::vector<TabRequest> FakeTab::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}

bool FakeTab::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->requests.size() >= n; });
}

bool FakeTab::wait_closed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->closed; });
}

bool FakeTab::closed() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->closed;
}

// The reference stays valid as long as the tab lives.
const std::string& FakeTab::full_url() const { return m_impl->options.full_url; }

}  // namespace nuvrel::test
