#include "hub/hub.h"

#include "base/error_text.h"
#include "base/log.h"
#include "base/platform.h"
#include "hub/beast_types.h"
#include "hub/blocking_calls.h"
#include "hub/bridge.h"
#include "hub/connections.h"
#include "hub/markdown_mirror.h"
#include "hub/org_change_feed.h"
#include "hub/pending_answer.h"
#include "hub/pending_deadlines.h"
#include "hub/task_end.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>


namespace nuvrel::hub {

using base::log;

namespace {

/// The sockets of the connections being served, by descriptor, so that a
/// stop can end the ones the grace did not see finish. Each entry leaves
/// with its serving task, in the same handler that closes the socket.
class ServedSockets {
 public:
  std::uint64_t add(base::platform::NativeSocket fd) {
    std::lock_guard lock(m_mu);
    m_fds.emplace(++m_next, fd);
    return m_next;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(m_mu);
    m_fds.erase(id);
  }
  /// Only once no io thread runs: every descriptor here is still open.
  void shut_down_all() {
    std::lock_guard lock(m_mu);
    for (const auto& [id, fd] : m_fds) base::platform::shutdown_socket(fd);
  }

 private:
  std::mutex m_mu;
  std::uint64_t m_next = 0;
  std::map<std::uint64_t, base::platform::NativeSocket> m_fds;
};

}  // namespace

struct Hub::Io {
  // Before the context: the tasks it destroys with it still reach these.
  BlockingCalls calls;
  ServedSockets sockets;
  asio::io_context context;
  // Declared after the context, so destroyed before it.
  std::optional<tcp::acceptor> mcp;
  std::optional<tcp::acceptor> ws;
  std::vector<std::thread> threads;
  std::atomic<bool> stopping = false;
  /// Serialises stops from different threads; set when one has finished.
  std::mutex stop_mu;
  bool stopped = false;
  /// How many io threads have run out of work.
  std::mutex ended_mu;
  std::condition_variable ended_cv;
  unsigned ended = 0;
};

namespace {

/// Runs `task` on `strand` and waits for its result on this thread, which
/// must not be an io thread.
template <class T>
base::Result<T> run_blocking(BlockingCalls& calls, const asio::any_io_executor& strand,
                             asio::awaitable<base::Result<T>> task) {
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<base::Result<T>> value;
    void set(base::Result<T> v) {
      std::lock_guard lock(mu);
      if (!value) value = std::move(v);
      cv.notify_all();
    }
  };
  auto outcome = std::make_shared<Outcome>();
  auto entry = calls.enter([outcome] { outcome->set(base::fail("hub stopped")); });
  if (!entry) return base::fail("hub stopped");
  asio::co_spawn(strand, std::move(task), [outcome](std::exception_ptr e, base::Result<T> result) {
    if (log_task_failure("hub call", e)) result = base::fail("internal error");
    outcome->set(std::move(result));
  });
  base::Result<T> result = [&] {
    std::unique_lock lock(outcome->mu);
    outcome->cv.wait(lock, [&] { return outcome->value.has_value(); });
    return std::move(*outcome->value);
  }();
  calls.leave(*entry);
  return result;
}

base::Result<tcp::acceptor> bind_loopback(asio::io_context& io, std::uint16_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code ec;
  std::string step = "socket";
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    step = "bind";
    if (auto prepared = base::platform::prepare_listener(acceptor.native_handle()); !prepared) {
      return base::fail("listen tcp " + address + ": " + step + ": " + prepared.error().message);
    }
    acceptor.bind(endpoint, ec);
  }
  if (!ec) {
    step = "listen";
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return base::fail("listen tcp " + address + ": " + step + ": " + base::reason(ec));
  return acceptor;
}

/// Accept errors that pass (descriptor or memory exhaustion, an aborted
/// handshake): wait a moment and go on, as a long-running server should.
bool is_temporary(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec.value() == ENFILE;
}

using ServeFn = asio::awaitable<void> (*)(Hub&, tcp::socket);

void log_escape(std::exception_ptr e) { log_task_failure("connection task", e); }

asio::awaitable<void> serve_tracked(Hub& hub, ServedSockets& sockets, tcp::socket socket, ServeFn serve) {
  struct Untrack {
    ServedSockets& sockets;
    std::uint64_t id;
    ~Untrack() { sockets.remove(id); }
  } untrack{sockets, sockets.add(socket.native_handle())};
  // The socket lives in serve's frame, which is gone when this returns.
  co_await serve(hub, std::move(socket));
}

asio::awaitable<void> accept_loop(Hub& hub, ServedSockets& sockets, tcp::acceptor& acceptor, const char* server,
                                  ServeFn serve) {
  for (;;) {
    auto strand = hub.make_strand();
    auto [ec, socket] = co_await acceptor.async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec && is_temporary(ec)) {
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (ec) {
      hub.fatal(std::string(server) + " server error: accept tcp: " + base::reason(ec));
      co_return;
    }
    // Small messages go out at once: held back until the peer acknowledges
    // the one before (Nagle), a second request to a tab that is busy with
    // the first would wait for the tab's delayed acknowledgement.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(strand, serve_tracked(hub, sockets, std::move(socket), serve), log_escape);
  }
}

}  // namespace

Hub::Hub(HubSettings settings, OriginPolicy origins)
    : m_settings(std::move(settings)),
      m_origins(std::move(origins)),
      m_io(std::make_unique<Io>()),
      m_deadlines(std::make_unique<PendingDeadlines>(m_io->context.get_executor(), m_registry)),
      m_org_changes(std::make_unique<OrgChangeFeed>(make_strand(), m_registry, m_settings.org_change_quiet)) {
  m_registry.set_change_hook([feed = m_org_changes.get()] { feed->changed(); });
}

Hub::~Hub() {
  stop();
  m_registry.set_change_hook(nullptr);
  m_org_changes.reset();
  m_deadlines.reset();
  m_registry.clear();
  m_io.reset();
}

base::Status Hub::listen() {
  auto mcp = bind_loopback(m_io->context, m_settings.mcp_port);
  if (!mcp) return base::fail("MCP server error: " + mcp.error().message);
  auto ws = bind_loopback(m_io->context, m_settings.ws_port);
  if (!ws) {
    boost::system::error_code ignored;
    mcp->close(ignored);
    return base::fail("WebSocket server error: " + ws.error().message);
  }
  m_io->mcp.emplace(std::move(*mcp));
  m_io->ws.emplace(std::move(*ws));
  m_mcp_port = m_io->mcp->local_endpoint().port();
  m_ws_port = m_io->ws->local_endpoint().port();
  return {};
}

void Hub::start() {
  asio::co_spawn(m_io->context, accept_loop(*this, m_io->sockets, *m_io->ws, "WebSocket", serve_ws_connection), log_escape);
  asio::co_spawn(m_io->context, accept_loop(*this, m_io->sockets, *m_io->mcp, "MCP", serve_mcp_connection), log_escape);
  const unsigned n = m_settings.io_threads == 0 ? 1 : m_settings.io_threads;
  for (unsigned i = 0; i < n; ++i) {
    m_io->threads.emplace_back([io = m_io.get()] {
      io->context.run();
      std::lock_guard lock(io->ended_mu);
      ++io->ended;
      io->ended_cv.notify_all();
    });
  }
}

void Hub::close_all() {
  // First, so that the tabs closing below announce nothing and the event
  // streams end with them.
  m_org_changes->stop();
  boost::system::error_code ignored;
  if (m_io->mcp) m_io->mcp->close(ignored);
  if (m_io->ws) m_io->ws->close(ignored);
  for (const auto& org : m_registry.orgs()) org.conn->close();
  for (const auto& slot : m_registry.take_all_pending()) slot->fail(asio::error::operation_aborted);
  m_deadlines->cancel();
}

void Hub::stop() {
  if (!m_io) return;
  Io& io = *m_io;
  if (io.context.get_executor().running_in_this_thread()) {
    // This thread cannot wait for itself: end the loop; the owner's stop
    // (the destructor's at the latest) closes and joins.
    io.stopping = true;
    io.context.stop();
    return;
  }
  std::lock_guard stop_lock(io.stop_mu);
  if (io.stopped) return;
  if (!io.stopping.exchange(true) && !io.threads.empty()) {
    asio::post(io.context, [this] { close_all(); });
    // Connections that still hold work (a keep-alive client, a tab that
    // never said hello) get the grace, then the loop ends under them.
    std::unique_lock lock(io.ended_mu);
    io.ended_cv.wait_for(lock, m_settings.stop_grace, [&] { return io.ended == io.threads.size(); });
  }
  io.context.stop();
  for (auto& t : io.threads) t.join();
  // No io thread runs now, so this is safe here; it repeats nothing harmful
  // when the posted one already ran. Clients of connections cut short see
  // them end now rather than when the hub is destroyed.
  close_all();
  io.sockets.shut_down_all();
  io.calls.close();
  io.stopped = true;
}

void Hub::join() {
  std::unique_lock lock(m_io->ended_mu);
  m_io->ended_cv.wait(lock, [&] { return m_io->ended == m_io->threads.size(); });
}


asio::any_io_executor Hub::executor() { return m_io->context.get_executor(); }
asio::any_io_executor Hub::make_strand() {
  // One io thread already runs every handler in turn: a strand would only
  // add its queue, its lock and a hop per completion to every call.
  if (m_settings.io_threads <= 1) return m_io->context.get_executor();
  return asio::make_strand(m_io->context);
}

void Hub::set_fatal_handler(std::function<void(const std::string&)> handler) { m_fatal = std::move(handler); }

void Hub::fatal(const std::string& message) {
  if (m_fatal) {
    m_fatal(message);
    return;
  }
  log().write(message);
}

void Hub::notify_registered(const std::string& key) {
  if (m_mirror != nullptr) m_mirror->organization_registered(key);
}

base::Result<std::string> Hub::call_browser_tool_blocking(const std::string& org, const std::string& tool,
                                                          boost::json::object arguments) {
  auto task = [](Hub& hub, std::string o, std::string t, boost::json::object a) -> asio::awaitable<base::Result<std::string>> {
    co_return co_await call_browser_tool(hub, o, t, a);
  };
  return run_blocking(m_io->calls, make_strand(), task(*this, org, tool, std::move(arguments)));
}

base::Result<std::vector<WorkspaceInfo>> Hub::discover_workspaces_blocking(const std::string& org) {
  auto task = [](Hub& hub, std::string o) -> asio::awaitable<base::Result<std::vector<WorkspaceInfo>>> {
    co_return co_await discover_workspaces(hub, o);
  };
  return run_blocking(m_io->calls, make_strand(), task(*this, org));
}

}  // namespace nuvrel::hub
