#include "hub/sync_trigger.h"

#include "base/error_text.h"
#include "hub/hub.h"
#include "hub/markdown_mirror.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace nuvrel::hub {

using namespace boost::asio::experimental::awaitable_operators;

asio::awaitable<base::Status> trigger_sync(Hub& hub, MarkdownMirror& mirror) {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, base::Status)>;
  const auto ex = co_await asio::this_coro::executor;
  // Room for the one result, so the mirror never waits on a requester that
  // has stopped listening. The mirror holds it weakly: a channel must not
  // outlive the io_context its waiter ran on.
  auto reply = std::make_shared<Channel>(ex, 1);
  const auto ticket = mirror.request_sync([weak = std::weak_ptr<Channel>(reply)](base::Status status) {
    if (auto channel = weak.lock()) channel->try_send(boost::system::error_code{}, std::move(status));
  });
  if (!ticket) co_return base::fail("sync already in progress");

  asio::steady_timer timer(ex, hub.settings().sync_trigger_timeout);
  auto outcome = co_await (reply->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 1) {
    mirror.withdraw(*ticket);
    co_return base::fail("sync timed out");
  }
  auto [ec, status] = std::get<0>(std::move(outcome));
  if (ec) co_return base::fail("sync interrupted: " + base::reason(ec));
  co_return status;
}

}  // namespace nuvrel::hub
