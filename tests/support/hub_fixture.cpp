/*
 * Starts a hub inside the test process and talks to it as outside clients would, by HTTP posts and
 * WebSocket tabs. The constructor parses the origins, installs its handler, listens and only then
 * starts, and a failure in parsing or listening throws before the start. A tool call passes from
 * call_tool_text through call_tool and rpc to post, and each step unwraps one layer of the answer
 * on the way back.
 */
#include "support/hub_fixture.h"

#include <boost/json.hpp>

#include <stdexcept>
#include <thread>

namespace nuvrel::test {

namespace json = boost::json;

// The condition is tested before the clock, so it runs at least once even with a zero time-out,
// and one that already holds costs no sleep.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

hub::HubSettings HubFixture::fast_settings() {
  hub::HubSettings s;
  s.mcp_port = 0;
  s.ws_port = 0;
  s.request_timeout = std::chrono::milliseconds(1500);
  s.hub_call_timeout = std::chrono::milliseconds(2000);
  s.hello_timeout = std::chrono::milliseconds(1000);
  s.stop_grace = std::chrono::milliseconds(500);
  return s;
}

HubFixture::HubFixture(hub::HubSettings settings, std::vector<std::string> allowed_origins,
                       hub::MarkdownMirror* mirror) {
  auto origins = hub::OriginPolicy::parse(allowed_origins);
  if (!origins) throw std::runtime_error(origins.error().message);
  m_hub = std::make_unique<hub::Hub>(std::move(settings), std::move(*origins));
  m_hub->set_markdown_mirror(mirror);
  // The lock pairs with fatal_message(), which a test may call while the hub reports an error. A
  // later message replaces an earlier one.
  m_hub->set_fatal_handler([this](const std::string& message) {
    std::lock_guard lock(m_mutex);
    m_fatal = message;
  });
  if (auto status = m_hub->listen(); !status) throw std::runtime_error(status.error().message);
  m_hub->start();
}

// Members die in reverse order of declaration, which would end m_mutex and m_fatal before the hub.
// Resetting the hub first keeps both alive for its fatal handler.
HubFixture::~HubFixture() { m_hub.reset(); }

std::string HubFixture::fatal_message() const {
  std::lock_guard lock(m_mutex);
  return m_fatal;
}

std::unique_ptr<FakeTab> HubFixture::connect_tab(FakeTab::Options options) {
  const auto before = m_hub->registry().find(options.full_url);
  // A tab with this URL may already be registered, so the wait below looks for a different
  // connection, not just for an entry. Without an earlier tab this is null.
  const hub::TabLink* previous = before ? before->conn.get() : nullptr;
  auto tab = std::make_unique<FakeTab>(ws_port(), std::move(options));
  const bool registered = eventually([&] {
    const auto now = m_hub->registry().find(tab->full_url());
    return now && now->conn.get() != previous;
  });
  if (!registered) throw std::runtime_error("tab was not registered: " + tab->full_url());
  return tab;
}

std::unique_ptr<FakeTab> HubFixture::connect_tab(const std::string& full_url, const std::string& hostname,
                                                 json::array tools) {
  FakeTab::Options options;
  options.full_url = full_url;
  options.hostname = hostname;
  options.org_id = "org-" + hostname;
  options.tools = std::move(tools);
  return connect_tab(std::move(options));
}

base::HttpResult HubFixture::post(const std::string& body, const std::string& target,
                                  std::vector<base::HttpHeader> headers) {
  base::HttpRequest req;
  req.method = "POST";
  req.port = mcp_port();
  req.target = target;
  req.headers = std::move(headers);
  req.headers.push_back({"Content-Type", "application/json"});
  req.body = body;
  req.timeout = std::chrono::seconds(20);
  return base::http_exchange(req);
}

json::value HubFixture::rpc(const std::string& method, const std::string& params, std::int64_t id) {
  // Nothing is escaped here, so params must be valid JSON already. rpc("ping") sends
  // {"jsonrpc":"2.0","id":1,"method":"ping"}.
  std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + '"';
  if (!params.empty()) body += ",\"params\":" + params;
  body += '}';
  auto res = post(body);
  if (!res) throw std::runtime_error("POST failed: " + res.error().message);
  return json::parse(res->body);
}

json::value HubFixture::call_tool(const std::string& name, const json::object& arguments) {
  json::object params{{"name", name}, {"arguments", arguments}};
  auto response = rpc("tools/call", json::serialize(params));
  const auto* result = response.as_object().if_contains("result");
  // An error response also ends up as null here; call rpc() to see its error object.
  return result ? *result : json::value();
}

std::string HubFixture::call_tool_text(const std::string& name, const json::object& arguments) {
  const auto result = call_tool(name, arguments);
  if (!result.is_object()) return {};
  const auto* content = result.as_object().if_contains("content");
  if (!content || !content->is_array() || content->as_array().empty()) return {};
  return std::string(content->as_array()[0].as_object().at("text").as_string());
}

}  // namespace nuvrel::test
