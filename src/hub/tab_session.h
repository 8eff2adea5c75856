#pragma once

#include "hub/beast_types.h"
#include "hub/registry.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <string>

namespace nuvrel::hub {

class Hub;

/// One browser tab on /ws, after the upgrade: the hello, the registration,
/// the read loop that hands answers to their waiters, and the writer that
/// sends one message at a time. Everything runs on the connection's
/// executor (its own strand when several threads run the hub).
class TabSession : public TabLink, public std::enable_shared_from_this<TabSession> {
 public:
  TabSession(Hub& hub, WsStream ws);

  /// Runs for the life of the connection.
  asio::awaitable<void> run();

  bool send(std::string head, std::string rest, std::int64_t request_id) override;
  void close() override;

 private:
  struct Outgoing {
    std::string head;
    std::string rest;
    std::int64_t request_id;
  };

  asio::awaitable<bool> read_hello();
  asio::awaitable<void> read_loop();
  void dispatch_answer(std::string message);
  void log_read_end(const boost::system::error_code& ec);
  void deregister();
  void enqueue(Outgoing out);
  void write_next();
  void on_written(const boost::system::error_code& ec);
  void fail_writer(std::exception_ptr e);
  void fail_request(std::int64_t request_id, const boost::system::error_code& ec);

  Hub& m_hub;
  WsStream m_ws;
  beast::flat_buffer m_buffer;
  std::string m_full_url;
  std::atomic<bool> m_closed{false};
  bool m_hello_read = false;
  bool m_hello_timed_out = false;
  bool m_writing = false;
  /// The message being written; its request id is 0 when none is.
  Outgoing m_writing_out{{}, {}, 0};
  std::deque<Outgoing> m_queue;
};

}  // namespace nuvrel::hub
