#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuvrel::hub {

/// Everything the hub needs to know at start; app/ fills it from the command
/// line, tests fill it with short times and ephemeral ports.
struct HubSettings {
  /// The MCP HTTP port and the browser WebSocket port; 0 picks a free port.
  std::uint16_t mcp_port = 13100;
  std::uint16_t ws_port = 13101;

  /// Browser origins allowed on /ws and /mcp (see origin_policy.h for the
  /// pattern syntax). Empty means the built-in default list.
  std::vector<std::string> allowed_origins;

  /// How long a request made for an MCP client or the CLI waits for a tab.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(60);
  /// How long the hub's own calls (mirror, blob transfer) wait for a tab.
  std::chrono::milliseconds hub_call_timeout = std::chrono::seconds(300);
  /// How long a new tab has to send its hello.
  std::chrono::milliseconds hello_timeout = std::chrono::seconds(10);
  /// How long fetch_markdown_files waits for the mirror run it asked for.
  std::chrono::milliseconds sync_trigger_timeout = std::chrono::seconds(180);
  /// From an organization's registration to its first mirror run.
  std::chrono::milliseconds first_sync_delay = std::chrono::seconds(2);
  /// How long a stop lets connections finish what they were doing once the
  /// listeners, the tabs and the waiting requests are closed.
  std::chrono::milliseconds stop_grace = std::chrono::seconds(2);
  /// How long the set of connected organizations must stay unchanged before
  /// its listeners hear of a change: a tab that reloads within it is one
  /// burst, and a burst that ends where it began is no change at all.
  std::chrono::milliseconds org_change_quiet = std::chrono::milliseconds(250);
  /// How long an MCP event stream may stay silent before it carries a
  /// comment, so that clients and proxies with idle time-outs keep it open.
  std::chrono::milliseconds event_keep_alive = std::chrono::seconds(25);
  /// Messages an event stream may hold for a client that does not read;
  /// one more closes that stream.
  std::size_t event_queue_limit = 32;
  /// The kernel's send buffer of an event stream's socket. Its messages are
  /// small and rare, and a client that stops reading pins no more than this
  /// (and is noticed after a bounded number of messages).
  int event_send_buffer = 16 * 1024;

  /// Largest HTTP request body and largest WebSocket message accepted;
  /// attachments travel whole inside them.
  std::uint64_t max_body_bytes = std::uint64_t{1} << 30;
  std::uint64_t max_message_bytes = std::uint64_t{1} << 30;

  /// Threads running the io_context; one measured fastest on two cores.
  unsigned io_threads = 1;
};

}  // namespace nuvrel::hub
