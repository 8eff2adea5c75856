#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A small synchronous HTTP/1.1 client for the loopback interface: one
/// connection per exchange, the whole response body read whatever the
/// status. The tool-call client, the stdio proxy and the standalone mirror
/// share it. Each exchange blocks the calling thread on a socket of its own,
/// so it may be called from any thread that is not an io thread of the hub.
namespace nuvrel::base {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  /// Any request-method token; "GET" and "POST" are what the program sends.
  std::string method = "GET";
  /// A numeric IP address; the program only ever uses 127.0.0.1. No name
  /// resolution is done, so nothing here can leave the machine by accident.
  std::string host = "127.0.0.1";
  /// Outside 1..65535 the exchange fails at the connect stage.
  std::int64_t port = 0;
  std::string target = "/";
  /// Sent as given after Host, User-Agent and Content-Length, which the client
  /// sets itself (a header given here with one of those names replaces it).
  std::vector<HttpHeader> headers;
  std::string body;
  /// Deadline for the whole exchange; none waits as long as the peer does.
  std::optional<std::chrono::milliseconds> timeout;
  /// Largest body accepted; none accepts any size (held in memory).
  std::optional<std::uint64_t> max_body;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;

  /// The first value of the header, matched without regard to ASCII case;
  /// empty when absent.
  std::string header(std::string_view name) const;
};

/// How far an exchange got before it failed. Failures up to and including
/// the response head mean the request could not be made; a body failure
/// means an answer started but could not be read whole.
enum class HttpStage { connect, send, receive_head, receive_body };

struct HttpFailure {
  HttpStage stage = HttpStage::connect;
  /// The transport's message, for example "Connection refused".
  std::string message;
  /// True when the deadline ended the exchange.
  bool timed_out = false;
  /// True when an ExchangeInterrupt ended it.
  bool interrupted = false;
};

using HttpResult = std::expected<HttpResponse, HttpFailure>;

/// Lets one thread end the exchange that another thread is blocked in: the
/// interactive shell's Ctrl-C ends the command that waits for the hub
/// without ending the hub. Raised, it ends the exchange under way and fails
/// every later one at once, until reset.
class ExchangeInterrupt {
 public:
  /// Safe from any thread (not from a signal handler).
  void raise();
  void reset();
  bool raised() const;

  /// Used by http_exchange: `cancel` ends the running exchange. False when
  /// already raised (the exchange must not start).
  bool arm(std::function<void()> cancel);
  /// Forgets the cancel function; returns whether the interrupt was raised.
  bool disarm();

  /// Waits until `deadline` or until raised; returns whether raised.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_raised_cv;
  bool m_raised = false;
  std::function<void()> m_cancel;
};

/// Exchanges made on the calling thread from now on obey `interrupt`
/// (null: none, the default). The interrupt must outlive those exchanges.
/// So do the waits below: a command that loops or waits asks them, so that
/// Ctrl-C in the shell ends it as it ends a command waiting for the hub.
void obey_interrupt(ExchangeInterrupt* interrupt);

/// Whether the interrupt the calling thread obeys has been raised (never,
/// when it obeys none).
bool interrupted();

/// Sleeps until `deadline`, or only until the interrupt the calling thread
/// obeys is raised; returns whether it was.
bool sleep_until_interrupted(std::chrono::steady_clock::time_point deadline);

/// Performs one request and reads the whole response. The connection is
/// closed on every path before this returns.
HttpResult http_exchange(const HttpRequest& request);

/// What http_stream hands over as the answer arrives. Either callback may
/// say stop (false), which ends the exchange as a success.
struct StreamSink {
  /// The status and headers, before any of the body.
  std::function<bool(const HttpResponse& head)> on_head;
  /// Each piece of the body as it is read, of whatever size.
  std::function<bool(std::string_view piece)> on_body;
};

/// Performs one request whose answer is a stream (server-sent events):
/// the body goes to `sink` piece by piece instead of being kept. Returns the
/// head (without a body) once the body has ended or the sink said stop;
/// fails as http_exchange does, a body cut short included. The request's
/// time-out, if any, bounds the whole stream.
HttpResult http_stream(const HttpRequest& request, const StreamSink& sink);

/// POST of `body` with the given Content-Type to 127.0.0.1:port.
HttpResult http_post(std::int64_t port, std::string_view target, std::string_view content_type, std::string body,
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

/// GET of 127.0.0.1:port/target.
HttpResult http_get(std::int64_t port, std::string_view target,
                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace nuvrel::base
