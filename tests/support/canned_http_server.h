#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvrel::test {

/// What the canned server received in one request.
struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string host;
  std::string content_type;
  std::string body;
};

/// An HTTP peer on 127.0.0.1 (ephemeral port) that answers every request
/// with the same raw bytes, written as given, and then closes the
/// connection. Empty bytes close without answering. It lets client tests
/// produce answers a real server would never send (truncated bodies,
/// garbage, error statuses without a body).
class CannedHttpServer {
 public:
  explicit CannedHttpServer(std::string raw_response);
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  int port() const { return m_port; }
  std::vector<ReceivedRequest> requests() const;

  /// A complete response with Content-Length and the given status and body.
  static std::string response(int status, std::string_view body, std::string_view content_type = "application/json");

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  int m_port = 0;
};

}  // namespace nuvrel::test
