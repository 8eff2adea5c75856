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

class OrgChangeFeed;
class PendingDeadlines;

/// The local hub: the MCP listener, the browser WebSocket listener, the
/// registry of connected tabs and the io_context that serves them all.
/// One per process; tests create their own.
class MarkdownMirror;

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
  /// Stops serving: closes both listeners and every tab, fails the requests
  /// waiting for a tab, lets the connections finish what they were doing
  /// (for at most the stop grace), then ends and joins the io threads.
  /// Blocking calls still waiting, or made afterwards, fail with "hub
  /// stopped". Safe from any thread, an io thread included (which then
  /// leaves the joining to the destructor), and idempotent. Stop the
  /// markdown mirror's schedule first, so that it starts no new run.
  void stop();
  /// Blocks until the io threads have ended (for ever while serving).
  void join();

  /// The bound ports (the real ones when the settings asked for 0); they
  /// stay readable after a stop.
  std::uint16_t mcp_port() const { return m_mcp_port; }
  std::uint16_t ws_port() const { return m_ws_port; }

  const HubSettings& settings() const { return m_settings; }
  const OriginPolicy& origins() const { return m_origins; }
  Registry& registry() { return m_registry; }
  /// The one timer that ends forwarded requests at their deadlines.
  PendingDeadlines& deadlines() { return *m_deadlines; }
  /// Announces settled changes of the set of connected organizations.
  OrgChangeFeed& org_changes() { return *m_org_changes; }
  boost::asio::any_io_executor executor();
  /// What one connection or task runs on: a new strand on the hub's
  /// io_context, or the io_context itself when one thread runs it.
  boost::asio::any_io_executor make_strand();

  /// Called with the message when a listener fails for good; the default
  /// only logs it (the program's start-up installs one that ends it).
  void set_fatal_handler(std::function<void(const std::string&)> handler);
  void fatal(const std::string& message);

  /// The markdown mirror, when the hub runs with one; set before start()
  /// and never changed afterwards. Not owned.
  void set_markdown_mirror(MarkdownMirror* mirror) { m_mirror = mirror; }
  MarkdownMirror* markdown_mirror() const { return m_mirror; }
  /// Tells the mirror, if any, of an organization that has just registered.
  void notify_registered(const std::string& key);

  /// Blocking forms of the bridge calls for threads that are not io threads
  /// (the mirror, the shell, tests): they post to the io_context and wait.
  base::Result<std::string> call_browser_tool_blocking(const std::string& org, const std::string& tool,
                                                       boost::json::object arguments);
  base::Result<std::vector<WorkspaceInfo>> discover_workspaces_blocking(const std::string& org);

 private:
  struct Io;
  /// Closes both listeners and every tab and fails the waiting requests.
  void close_all();
  HubSettings m_settings;
  OriginPolicy m_origins;
  std::function<void(const std::string&)> m_fatal;
  MarkdownMirror* m_mirror = nullptr;
  std::uint16_t m_mcp_port = 0;
  std::uint16_t m_ws_port = 0;
  // Declared before the registry so that it outlives every socket owner.
  std::unique_ptr<Io> m_io;
  Registry m_registry;
  // A timer on the io_context: destroyed before it, by the destructor.
  std::unique_ptr<PendingDeadlines> m_deadlines;
  // Likewise a timer on the io_context.
  std::unique_ptr<OrgChangeFeed> m_org_changes;
};

}  // namespace nuvrel::hub
