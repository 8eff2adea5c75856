#pragma once

#include "base/http_client.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// An MCP client's GET /mcp event stream on a thread of its own, recording
/// what arrives:
///
///   EventStreamClient stream(f.mcp_port());
///   ASSERT_TRUE(stream.wait_open());
///   auto tab = f.connect_tab("https://acme.nuvrel.com/");
///   EXPECT_TRUE(stream.wait_for_events(1));
namespace nuvrel::test {

class EventStreamClient {
 public:
  explicit EventStreamClient(std::uint16_t port);
  /// Closes the stream (if the hub has not) and joins the thread.
  ~EventStreamClient();
  EventStreamClient(const EventStreamClient&) = delete;
  EventStreamClient& operator=(const EventStreamClient&) = delete;

  /// Waits for the answer's head; false when it did not come or was no 200.
  bool wait_open(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Waits until `n` events (data of any kind) have arrived.
  bool wait_for_events(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Waits until the body holds `text` (a keep-alive comment, say).
  bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Waits until the hub has ended the stream.
  bool wait_ended(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  /// The data of every event so far.
  std::vector<std::string> events() const;
  /// The body so far, as the hub wrote it (without the chunk framing).
  std::string body() const;
  /// The answer's head.
  base::HttpResponse head() const;

 private:
  template <class Pred>
  bool wait(std::chrono::milliseconds timeout, Pred pred);

  base::ExchangeInterrupt m_interrupt;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_opened = false;
  bool m_ended = false;
  base::HttpResponse m_head;
  std::string m_body;
  std::vector<std::string> m_events;
  std::thread m_thread;
};

}  // namespace nuvrel::test
