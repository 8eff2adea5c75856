#pragma once

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nuvrel::test {

/// One request the hub sent to the tab.
struct TabRequest {
  boost::json::value id;
  std::string method;
  boost::json::value params;
  /// The message exactly as received.
  std::string raw;
  /// params.name of a tools/call ("" otherwise).
  std::string tool() const;
  /// params.arguments of a tools/call (null when absent).
  boost::json::value arguments() const;
};

/// How the tab answers one request.
struct TabReply {
  enum class Kind { result, error, never, raw };
  Kind kind = Kind::result;
  /// The raw `result` JSON (result), or the whole message to send (raw).
  std::string body;
  std::int64_t error_code = 0;
  std::string error_message;
  std::chrono::milliseconds delay{0};

  /// {"result": <raw_json>} with the request's id.
  static TabReply result(std::string raw_json);
  /// A tool result with one text item.
  static TabReply text(std::string text, bool is_error = false);
  /// A JSON-RPC error with the request's id.
  static TabReply error(std::int64_t code, std::string message);
  /// No answer at all.
  static TabReply never();
  /// Exactly `message`, whatever the request's id.
  static TabReply raw(std::string message);
  /// The same reply, sent after `d`.
  TabReply after(std::chrono::milliseconds d) const;
};

/// A browser tab as the hub sees it: a real WebSocket client on Beast that
/// connects to /ws, sends its hello, answers tools/list and tools/call from
/// a table (or a responder function), and records everything it receives.
/// It runs on a thread and io_context of its own; every member function may
/// be called from the test's thread.
class FakeTab {
 public:
  struct Options {
    std::string full_url;
    std::string hostname;
    std::string org_id;
    /// The hello's type; anything but "hello" is refused by the hub.
    std::string hello_type = "hello";
    /// Send no hello at all (the hub closes the connection after its time-out).
    bool send_hello = true;
    /// Sent as the handshake's Origin header when not empty.
    std::string origin;
    /// The handshake's Host header; empty means "127.0.0.1:<port>".
    std::string host;
    /// Tools offered on tools/list (each a Tool object).
    boost::json::array tools;
    /// Keep every request for requests(); a benchmark that sends large
    /// requests for minutes turns it off so the tab's memory stays flat.
    bool record = true;
  };
  using Responder = std::function<TabReply(const TabRequest&)>;

  /// Connects and sends the hello; throws std::runtime_error when the
  /// handshake fails (for example with 403 for a refused origin).
  FakeTab(std::uint16_t ws_port, Options options);
  /// Convenience: a tab with this full URL and host name.
  FakeTab(std::uint16_t ws_port, std::string full_url, std::string hostname = "");
  ~FakeTab();
  FakeTab(const FakeTab&) = delete;
  FakeTab& operator=(const FakeTab&) = delete;

  /// The reply to tools/call of `tool` (the default for unknown tools is a
  /// JSON-RPC error -32601 "unknown tool: <name>").
  void on_tool(const std::string& tool, TabReply reply);
  /// Replaces the table: every request is answered by `responder`.
  void set_responder(Responder responder);
  void set_tools(boost::json::array tools);

  /// Sends one text message as it is.
  void send_raw(const std::string& message);
  /// Sends a close frame with `code` (and waits for nothing).
  void close(std::uint16_t code, const std::string& reason = "");
  /// Closes the TCP connection without a close frame.
  void drop();

  std::vector<TabRequest> requests() const;
  /// Waits until at least `n` requests arrived; false on time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  /// Waits until the connection has ended (closed by the hub or by us).
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool closed() const;

  const std::string& full_url() const;

  /// A Tool descriptor object with an object input schema.
  static boost::json::value tool(const std::string& name, const std::string& description);

 private:
  static Options make_options(std::string full_url, std::string hostname);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace nuvrel::test
