// A fast browser tab for the relay benchmark: connects to a relay's /ws,
// says hello and answers every tools/call at once, so that what the
// benchmark measures is the relay and not the tab.
//
//   relay_tab --ws-port Q [--search-items N] [--bash-bytes B] [--blob-file F]
//
// Tool "echo" answers {"content":[{"type":"text","text":"ok <n>"}]}, where
// <n> is the call's argument n; tool "hang" is never answered (for the
// memory figure with calls pending). For the content-command benchmark,
// "search" answers a search result of N items (default 5,000) in 250 pages
// and "bash" answers B bytes of output lines (default 20 MB) and exit code 0;
// both answers are built once, before the first call. For the attachment
// benchmark, "download_file" answers the bytes of F in base64 (file name
// "blob.bin"), and "upload_file" answers {"ok":true,"bytes":<n>}, where <n> is
// the length of the data it received, read from the base64 text without
// decoding it. A browser sends each message as one unfragmented frame, and so
// does this tab. Runs until the relay closes the
// connection; retries the first connection for a few seconds, so it may be
// started together with the relay.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include "base/base64.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;

/// A task that throws ends the run loudly: io.run() passes the exception on.
void fail_run(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}
using tcp = asio::ip::tcp;
constexpr auto k_tuple = asio::as_tuple(asio::use_awaitable);

constexpr const char* k_tools =
    R"({"tools":[{"name":"echo","description":"Answers at once","inputSchema":{"type":"object"}},)"
    R"({"name":"hang","description":"Never answers","inputSchema":{"type":"object"}}]})";

/// Prebuilt results of the large tools, as JSON texts.
struct Canned {
  std::string search;
  std::string bash;
  /// The download_file result, or "" without --blob-file.
  std::string download;
};

std::string text_result(const std::string& text) {
  return R"({"content":[{"type":"text","text":)" + json::serialize(json::string(text)) + "}]}";
}

std::string search_result(long items) {
  constexpr long k_per_page = 20;
  json::array pages;
  for (long i = 0; i < items; i += k_per_page) {
    json::array hits;
    for (long j = i; j < std::min(items, i + k_per_page); ++j) {
      hits.push_back(json::object{{"guid", "item-" + std::to_string(j)},
                                  {"type", j % 3 == 0 ? "task" : "text"},
                                  {"text", "Meeting notes about the quarterly plan, item " + std::to_string(j) +
                                               ", with enough words to need the cut at eighty bytes"}});
    }
    pages.push_back(json::object{{"record_guid", "rec-" + std::to_string(i / k_per_page)},
                                 {"record_name", "Page " + std::to_string(i / k_per_page)},
                                 {"collection_guid", "col-1"},
                                 {"items", std::move(hits)}});
  }
  const json::object result{{"query", "meeting"},
                            {"total_items", items},
                            {"total_records", static_cast<long>(pages.size())},
                            {"pages", std::move(pages)}};
  return text_result(json::serialize(result));
}

std::string bash_result(long bytes) {
  std::string out;
  out.reserve(static_cast<std::size_t>(bytes) + 64);
  for (long line = 0; static_cast<long>(out.size()) < bytes; ++line) {
    out += "/nuvrel/project/page-" + std::to_string(line) + ".md: - [ ] a task line of the workspace\n";
  }
  out.resize(static_cast<std::size_t>(bytes));
  return text_result(out + "\n\nExit code: 0");
}

std::string download_result(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "relay_tab: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  const json::object blob{{"blob_guid", "b1"},
                          {"filename", "blob.bin"},
                          {"mime_type", "application/octet-stream"},
                          {"size", bytes.view().size()},
                          {"data_base64", nuvrel::base::base64_encode(bytes.view())}};
  return text_result(json::serialize(blob));
}

/// The text of the top-level member `key` up to the next comma or brace: an
/// id or a name in the head of a message the hub wrote.
std::string_view head_member(std::string_view message, std::string_view key) {
  const auto at = message.find(key);
  if (at == std::string_view::npos) return {};
  const auto start = at + key.size();
  return message.substr(start, message.find_first_of(",}", start) - start);
}

/// The answer to upload_file, read without parsing tens of megabytes: the
/// hub writes the id and the tool's name ahead of the arguments.
std::string upload_answer(std::string_view message) {
  const auto id = head_member(message.substr(0, 256), R"("id":)");
  const std::string_view key = R"("data_base64":")";
  const auto start = message.find(key);
  if (id.empty() || start == std::string_view::npos) return {};
  const auto end = message.find('"', start + key.size());
  std::string_view data = message.substr(start + key.size(), end - start - key.size());
  std::size_t padding = 0;
  while (!data.empty() && data.back() == '=') {
    data.remove_suffix(1);
    ++padding;
  }
  const std::size_t bytes = (data.size() + padding) / 4 * 3 - padding;
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"result":{"content":[{"type":"text","text":"{\"ok\":true,\"bytes\":)" + std::to_string(bytes) +
         R"(}"}]}})";
}

/// An answer in up to three parts, so that a large canned result is sent
/// from where it lies rather than copied into every answer.
struct Reply {
  Reply() = default;
  Reply(std::string text) : head(std::move(text)) {}
  Reply(std::string head_, std::string_view body_, std::string_view tail_)
      : head(std::move(head_)), body(body_), tail(tail_) {}
  std::string head;
  std::string_view body;
  std::string_view tail;
};

/// The answer to one request; an empty head when it gets none.
Reply answer(std::string_view message, const Canned& canned) {
  if (message.size() > (1 << 20) && message.substr(0, 256).find(R"("name":"upload_file")") != std::string_view::npos) {
    return upload_answer(message);
  }
  const json::value request = json::parse(message);
  const auto& o = request.as_object();
  const std::string id = json::serialize(o.at("id"));
  const auto method = o.at("method").as_string();
  std::string result;
  if (method == "tools/list") {
    result = k_tools;
  } else {
    const auto& params = o.at("params").as_object();
    const auto name = params.at("name").as_string();
    if (name == "hang") return {};
    if (name == "search") return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + canned.search + "}";
    if (name == "bash") return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + canned.bash + "}";
    if (name == "download_file" && !canned.download.empty()) {
      return {R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)", canned.download, "}"};
    }
    if (name == "upload_file") return upload_answer(message);
    const auto* args = params.if_contains("arguments");
    const auto* n = args && args->is_object() ? args->as_object().if_contains("n") : nullptr;
    result = R"({"content":[{"type":"text","text":"ok )" + (n ? json::serialize(*n) : std::string("0")) + R"("}]})";
  }
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
}

asio::awaitable<bool> connect(websocket::stream<beast::tcp_stream>& ws, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto [ec] = co_await beast::get_lowest_layer(ws).async_connect(endpoint, k_tuple);
    if (!ec) {
      beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
      auto [hs_ec] = co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), "/ws", k_tuple);
      co_return !hs_ec;
    }
    beast::get_lowest_layer(ws).close();
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await pause.async_wait(k_tuple);
  }
  co_return false;
}

asio::awaitable<void> run_tab(std::uint16_t port, const Canned& canned, int& status) {
  websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
  if (!co_await connect(ws, port)) {
    std::fprintf(stderr, "relay_tab: cannot connect to ws://127.0.0.1:%u/ws\n", port);
    status = 1;
    co_return;
  }
  ws.text(true);
  // Attachments travel in messages of tens of megabytes, each in one frame
  // as a browser sends it, masked in large steps rather than 4 KiB ones.
  ws.read_message_max(std::uint64_t{1} << 32);
  ws.auto_fragment(false);
  ws.write_buffer_bytes(1 << 20);
  const std::string hello =
      R"({"type":"hello","hostname":"bench.example","fullUrl":"https://bench.example/","orgId":"bench"})";
  auto [hello_ec, sent] = co_await ws.async_write(asio::buffer(hello), k_tuple);
  if (hello_ec) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(buffer, k_tuple);
    if (ec) co_return;  // the relay went away: the run is over
    const auto data = buffer.cdata();
    const Reply reply = answer({static_cast<const char*>(data.data()), data.size()}, canned);
    buffer.consume(buffer.size());
    if (reply.head.empty()) continue;
    const std::array<asio::const_buffer, 3> parts{asio::buffer(reply.head), asio::buffer(reply.body),
                                                   asio::buffer(reply.tail)};
    auto [write_ec, written] = co_await ws.async_write(parts, k_tuple);
    if (write_ec) co_return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  long search_items = 5000;
  long bash_bytes = 20L * 1000 * 1000;
  std::string blob_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const long value = std::atol(argv[i + 1]);
    if (flag == "--ws-port") port = value;
    if (flag == "--search-items") search_items = value;
    if (flag == "--bash-bytes") bash_bytes = value;
    if (flag == "--blob-file") blob_file = argv[i + 1];
  }
  if (port <= 0 || port > 65535 || argc % 2 != 1) {
    std::fprintf(stderr, "usage: relay_tab --ws-port PORT [--search-items N] [--bash-bytes B] [--blob-file F]\n");
    return 2;
  }
  const Canned canned{search_result(search_items), bash_result(bash_bytes), download_result(blob_file)};
  asio::io_context io(1);
  int status = 0;
  asio::co_spawn(io, run_tab(static_cast<std::uint16_t>(port), canned, status), fail_run);
  io.run();
  return status;
}
