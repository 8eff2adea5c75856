#pragma once

#include "base/http_client.h"
#include "hub/hub.h"
#include "support/fake_tab.h"

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace nuvrel::test {

/// A real Hub in this process on ephemeral ports with short time-outs,
/// plus the few client steps tests need: JSON-RPC over real HTTP, and fake
/// tabs that are connected and registered before they are handed out.
class HubFixture {
 public:
  /// Ports 0, request time-out 1.5 s, hub call time-out 2 s, hello 1 s.
  static hub::HubSettings fast_settings();

  /// `mirror`, when given, is the hub's markdown mirror (not owned).
  explicit HubFixture(hub::HubSettings settings = fast_settings(), std::vector<std::string> allowed_origins = {},
                      hub::MarkdownMirror* mirror = nullptr);
  ~HubFixture();

  hub::Hub& hub() { return *m_hub; }
  std::uint16_t mcp_port() const { return m_hub->mcp_port(); }
  std::uint16_t ws_port() const { return m_hub->ws_port(); }
  /// The message of the last fatal listener error (the fixture's hub does
  /// not end the process).
  std::string fatal_message() const;

  /// Connects a tab and waits until the hub has registered it.
  std::unique_ptr<FakeTab> connect_tab(const std::string& full_url, const std::string& hostname = "",
                                       boost::json::array tools = {});
  std::unique_ptr<FakeTab> connect_tab(FakeTab::Options options);

  /// POSTs a body to the MCP listener.
  base::HttpResult post(const std::string& body, const std::string& target = "/mcp",
                        std::vector<base::HttpHeader> headers = {});
  /// Sends a JSON-RPC request (params as raw JSON, "" for none) and returns
  /// the parsed response envelope.
  boost::json::value rpc(const std::string& method, const std::string& params = "", std::int64_t id = 1);
  /// tools/call; returns the response's `result` (null when it has none).
  boost::json::value call_tool(const std::string& name, const boost::json::object& arguments = {});
  /// The text of the first content item of call_tool's result.
  std::string call_tool_text(const std::string& name, const boost::json::object& arguments = {});

 private:
  std::unique_ptr<hub::Hub> m_hub;
  mutable std::mutex m_mutex;
  std::string m_fatal;
};

/// Polls `condition` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace nuvrel::test
