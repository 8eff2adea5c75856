#pragma once

#include "base/result.h"
#include "hub/browser_records.h"
#include "hub/origin_policy.h"
#include "hub/registry.h"
#include "hub/settings.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvrel::hub {

/// The local hub: the MCP listener, the browser WebSocket listener, the
/// registry of connected tabs and the io_context that serves them all.
/// One per process; tests create their own.
class Hub {
 public:
  Hub(HubSettings settings, OriginPolicy origins);
  /// Stops serving and joins the io threads; sockets go before the io_context.
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  /// Binds the MCP listener, then the WebSocket listener (on failure of the
  /// second the first is closed again). The error reads
  /// "MCP server error: ..." or "WebSocket server error: ...".
  base::Status listen();
  /// Starts accepting on both listeners and runs the io threads.
  void start();
  /// Stops serving; idempotent. Called by the destructor.
  void stop();
  /// Blocks until the io threads end (for ever while serving).
  void join();

  /// The bound ports (the real ones when the settings asked for 0).
  std::uint16_t mcp_port() const;
  std::uint16_t ws_port() const;

  const HubSettings& settings() const { return m_settings; }
  const OriginPolicy& origins() const { return m_origins; }
  Registry& registry() { return m_registry; }
  boost::asio::any_io_executor executor();
  /// A new strand on the hub's io_context, for one connection or task.
  boost::asio::any_io_executor make_strand();

  /// Called with the message when a listener fails for good; the default
  /// only logs it (the program's start-up installs one that ends it).
  void set_fatal_handler(std::function<void(const std::string&)> handler);
  void fatal(const std::string& message);

  /// Called with the key of every organization that registers (the mirror
  /// starts its sync loop here). Set before start().
  void set_on_register(std::function<void(const std::string&)> hook);
  void notify_registered(const std::string& key);

  /// Blocking forms of the bridge calls for threads that are not io threads
  /// (the mirror, the shell, tests): they post to the io_context and wait.
  base::Result<std::string> call_browser_tool_blocking(const std::string& org, const std::string& tool,
                                                       boost::json::object arguments);
  base::Result<std::vector<WorkspaceInfo>> discover_workspaces_blocking(const std::string& org);

 private:
  struct Io;
  HubSettings m_settings;
  OriginPolicy m_origins;
  std::function<void(const std::string&)> m_fatal;
  std::function<void(const std::string&)> m_on_register;
  // Declared before the registry so that it outlives every socket owner.
  std::unique_ptr<Io> m_io;
  Registry m_registry;
};

}  // namespace nuvrel::hub
