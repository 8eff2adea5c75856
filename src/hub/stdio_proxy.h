#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

/// The stdio proxy: lets MCP clients that can only start a process and talk
/// newline-delimited JSON-RPC over its standard input and output reach the
/// running hub's HTTP endpoint. It keeps no MCP state of its own.
namespace nuvrel::hub {

/// "http://127.0.0.1:<port>/mcp", the endpoint the proxy talks to.
std::string mcp_endpoint_url(std::int64_t port);

/// Succeeds when anything at the port answers a JSON-RPC ping over HTTP,
/// whatever the status; fails when no answer can be had.
base::Status check_http_server(std::int64_t port);

struct ForwardedAnswer {
  int status = 0;
  std::string body;
};

/// POSTs one message unchanged to the endpoint and reads the whole answer,
/// waiting as long as the hub takes. Fails when the request cannot be made
/// or the answer cannot be read whole.
base::Result<ForwardedAnswer> forward_http(std::int64_t port, std::string message);

/// The JSON-RPC error the proxy answers with itself when the hub cannot be
/// reached: code -32000, the `id` of `message` written as the hub writes
/// ids (left out when the message has none, is not an object, or its id
/// cannot be read), compact, without a line feed.
std::string unreachable_answer(std::string_view message, std::string_view cause);

struct StdioStreams {
  /// Read until end of input; not closed.
  int in_fd = 0;
  /// Receives only protocol messages, one per line.
  std::FILE* out = stdout;
  /// Receives the start-up failure messages.
  std::FILE* err = stderr;
};

struct StdioProxySettings {
  /// How long the proxy waits before it tries the hub's event stream again
  /// after losing it (the hub stopped or restarts).
  std::chrono::milliseconds reconnect_delay = std::chrono::seconds(1);
};

/// The command's body: the start-up check, then the relay until the input
/// ends. Once the client has initialised, the hub's notifications reach it
/// too (see ProxyEvents). Returns the process exit status: 1 when the hub could not be
/// reached at start (both messages already written to `err`), 0 otherwise.
/// Log lines go to the process log, which the caller points at standard
/// error.
int run_stdio_proxy(std::int64_t port, const StdioStreams& streams = {}, const StdioProxySettings& settings = {});

}  // namespace nuvrel::hub
