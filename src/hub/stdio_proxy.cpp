#include "hub/stdio_proxy.h"

#include "base/http_client.h"
#include "base/json_read.h"
#include "base/json_validate.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/text.h"
#include "hub/line_reader.h"
#include "hub/proxy_events.h"
#include "hub/proxy_output.h"
#include "protocol/raw_json.h"

#include <fmt/format.h>

namespace nuvrel::hub {

namespace {

constexpr char k_ping[] = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
constexpr std::int64_t k_unreachable_code = -32000;

/// The transport's failure as one readable cause.
std::string describe(std::int64_t port, const base::HttpFailure& failure) {
  const std::string url = mcp_endpoint_url(port);
  switch (failure.stage) {
    case base::HttpStage::connect: return fmt::format("POST {}: connect: {}", url, failure.message);
    case base::HttpStage::send: return fmt::format("POST {}: send: {}", url, failure.message);
    case base::HttpStage::receive_head: return fmt::format("POST {}: reading answer: {}", url, failure.message);
    case base::HttpStage::receive_body: return fmt::format("POST {}: reading answer body: {}", url, failure.message);
  }
  return failure.message;
}

bool is_object(std::string_view json) {
  const std::size_t first = json.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && json[first] == '{';
}

bool is_initialized_notification(std::string_view line) {
  if (!is_object(line)) return false;
  const auto method = protocol::raw_json::member(line, "method");
  return method && *method == R"("notifications/initialized")";
}

void relay_line(std::int64_t port, const std::string& line, ProxyOutput& out, ProxyEvents& events) {
  if (base::text::trim(line).empty()) return;
  if (auto valid = base::validate_json(line); !valid) {
    base::log().printf("[stdio] ignoring non-JSON input: {}", valid.error().message);
    return;
  }
  auto answer = forward_http(port, line);
  if (!answer) {
    out.write_message(unreachable_answer(line, answer.error().message));
    return;
  }
  // 202 is the hub accepting a notification: the client expects no answer.
  if (answer->status == 202) {
    // The client is ready for notifications once the hub has taken this one.
    if (is_initialized_notification(line)) events.start();
    return;
  }
  out.write_message(answer->body);
}

}  // namespace

std::string mcp_endpoint_url(std::int64_t port) { return fmt::format("http://127.0.0.1:{}/mcp", port); }

base::Status check_http_server(std::int64_t port) {
  auto answer = base::http_post(port, "/mcp", "application/json", k_ping);
  // A head that arrived is an answer, even if its body then failed.
  if (!answer && answer.error().stage != base::HttpStage::receive_body) {
    return base::fail(describe(port, answer.error()));
  }
  return {};
}

base::Result<ForwardedAnswer> forward_http(std::int64_t port, std::string message) {
  auto answer = base::http_post(port, "/mcp", "application/json", std::move(message));
  if (!answer) return base::fail(describe(port, answer.error()));
  return ForwardedAnswer{answer->status, std::move(answer->body)};
}

std::string unreachable_answer(std::string_view message, std::string_view cause) {
  base::JsonWriter w;
  w.begin_object().key("jsonrpc").string("2.0");
  // The id is written as the hub writes ids (compact, keys sorted, the
  // program's escapes, integers exact); only the id's own text is decoded,
  // so a line the reader would refuse elsewhere still gets its id back.
  if (is_object(message)) {
    if (auto raw = protocol::raw_json::member(message, "id")) {
      if (auto id = base::json_read::parse(*raw); id && !id->is_null()) w.key("id").value(*id);
    }
  }
  w.key("error").begin_object();
  w.key("code").integer(k_unreachable_code);
  w.key("message").string(fmt::format("Failed to reach nuvrelcli HTTP server: {}", cause));
  w.end_object().end_object();
  return w.take();
}

int run_stdio_proxy(std::int64_t port, const StdioStreams& streams, const StdioProxySettings& settings) {
  if (auto reachable = check_http_server(port); !reachable) {
    fmt::print(streams.err, "Error: cannot connect to nuvrelcli MCP server on port {} \u2014 is it running?\n", port);
    fmt::print(streams.err, "Start nuvrelcli first (run 'nuvrelcli mcp' in another terminal), then use 'nuvrelcli stdio'.\n");
    std::fflush(streams.err);
    return 1;
  }
  LineReader reader(streams.in_fd);
  ProxyOutput out(streams.out);
  ProxyEvents events(port, out, settings.reconnect_delay);
  for (;;) {
    auto line = reader.next();
    if (!line) {
      base::log().printf("[stdio] stdin read error: {}", line.error().message);
      return 0;
    }
    if (!*line) return 0;
    relay_line(port, **line, out, events);
  }
}

}  // namespace nuvrel::hub
