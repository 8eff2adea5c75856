#include "hub/hub.h"

#include "base/log.h"
#include "hub/beast_types.h"
#include "hub/bridge.h"
#include "hub/connections.h"
#include "hub/task_end.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>


namespace nuvrel::hub {

using base::log;

struct Hub::Io {
  asio::io_context context;
  // Declared after the context, so destroyed before it.
  std::optional<tcp::acceptor> mcp;
  std::optional<tcp::acceptor> ws;
  std::vector<std::thread> threads;
  bool stopped = false;
};

namespace {

std::string lower_first(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] + 32);
  return s;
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
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
  }
  if (!ec) {
    step = "listen";
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return base::fail("listen tcp " + address + ": " + step + ": " + lower_first(ec.message()));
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

asio::awaitable<void> accept_loop(Hub& hub, tcp::acceptor& acceptor, const char* server, ServeFn serve) {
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
      hub.fatal(std::string(server) + " server error: accept tcp: " + lower_first(ec.message()));
      co_return;
    }
    asio::co_spawn(strand, serve(hub, std::move(socket)), log_escape);
  }
}

}  // namespace

Hub::Hub(HubSettings settings, OriginPolicy origins)
    : m_settings(std::move(settings)), m_origins(std::move(origins)), m_io(std::make_unique<Io>()) {}

Hub::~Hub() {
  stop();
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
  return {};
}

void Hub::start() {
  asio::co_spawn(m_io->context, accept_loop(*this, *m_io->ws, "WebSocket", serve_ws_connection), log_escape);
  asio::co_spawn(m_io->context, accept_loop(*this, *m_io->mcp, "MCP", serve_mcp_connection), log_escape);
  const unsigned n = m_settings.io_threads == 0 ? 1 : m_settings.io_threads;
  for (unsigned i = 0; i < n; ++i) {
    m_io->threads.emplace_back([this] { m_io->context.run(); });
  }
}

void Hub::stop() {
  if (!m_io || m_io->stopped) return;
  m_io->stopped = true;
  m_io->context.stop();
  for (auto& t : m_io->threads) {
    if (t.joinable()) t.join();
  }
  m_io->threads.clear();
  boost::system::error_code ignored;
  if (m_io->mcp) m_io->mcp->close(ignored);
  if (m_io->ws) m_io->ws->close(ignored);
}

void Hub::join() {
  for (auto& t : m_io->threads) {
    if (t.joinable()) t.join();
  }
}

std::uint16_t Hub::mcp_port() const { return m_io->mcp ? m_io->mcp->local_endpoint().port() : 0; }
std::uint16_t Hub::ws_port() const { return m_io->ws ? m_io->ws->local_endpoint().port() : 0; }

asio::any_io_executor Hub::executor() { return m_io->context.get_executor(); }
asio::any_io_executor Hub::make_strand() { return asio::make_strand(m_io->context); }

void Hub::set_fatal_handler(std::function<void(const std::string&)> handler) { m_fatal = std::move(handler); }

void Hub::fatal(const std::string& message) {
  if (m_fatal) {
    m_fatal(message);
    return;
  }
  log().write(message);
}

void Hub::set_on_register(std::function<void(const std::string&)> hook) { m_on_register = std::move(hook); }

void Hub::notify_registered(const std::string& key) {
  if (m_on_register) m_on_register(key);
}

base::Result<std::string> Hub::call_browser_tool_blocking(const std::string& org, const std::string& tool,
                                                          boost::json::object arguments) {
  auto task = [](Hub& hub, std::string o, std::string t, boost::json::object a) -> asio::awaitable<base::Result<std::string>> {
    co_return co_await call_browser_tool(hub, o, t, a);
  };
  return asio::co_spawn(make_strand(), task(*this, org, tool, std::move(arguments)), asio::use_future).get();
}

base::Result<std::vector<WorkspaceInfo>> Hub::discover_workspaces_blocking(const std::string& org) {
  auto task = [](Hub& hub, std::string o) -> asio::awaitable<base::Result<std::vector<WorkspaceInfo>>> {
    co_return co_await discover_workspaces(hub, o);
  };
  return asio::co_spawn(make_strand(), task(*this, org), asio::use_future).get();
}

}  // namespace nuvrel::hub
