#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace nuvrel::hub {

/// The one-slot queue a forwarded request waits on. The tab's read loop
/// hands over the raw answer, or its writer the write error; neither ever
/// blocks, since the slot has room for the single item it receives.
class PendingAnswer {
 public:
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

  explicit PendingAnswer(const boost::asio::any_io_executor& ex) : m_channel(ex, 1) {}

  void deliver(std::string raw) { m_channel.try_send(boost::system::error_code{}, std::move(raw)); }
  void fail(boost::system::error_code ec) { m_channel.try_send(ec, std::string{}); }

  Channel& channel() { return m_channel; }

 private:
  Channel m_channel;
};

}  // namespace nuvrel::hub
