// Attachment transfer benchmark: a download and an upload of one blob
// through the hub (GET /blob/download, POST /blob/upload, base64 inside the
// tab's tools over the WebSocket) against a plain loopback HTTP copy of the
// same bytes measured in the same run. Reports MB/s (median of the runs) and
// the hub's peak RSS.
//
//   build/release/blob_bench [--mib 64] [--runs 5]
//
// Each hub runs in a child process forked before any test data exists, so
// its peak RSS (VmHWM) is the hub's own: one hub for the downloads, one for
// the uploads. The tab and the plain server run on threads of this process
// and do as little as they can, so the figures are the hub's.

#include "app/hub_start.h"
#include "base/http_client.h"
#include "base/log.h"
#include "hub/hub.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace nuvrel;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct HubChild {
  pid_t pid = -1;
  std::uint16_t mcp_port = 0;
  std::uint16_t ws_port = 0;
};

/// Forks a process that runs a hub on ephemeral ports until it is killed.
HubChild fork_hub() {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    base::log().set_sink([](std::string_view) {});
    hub::HubSettings settings;
    settings.mcp_port = 0;
    settings.ws_port = 0;
    hub::Hub h(settings, *hub::OriginPolicy::parse({}));
    if (!h.listen()) ::_exit(1);
    app::tune_hub_process();
    h.start();
    const std::uint16_t ports[2] = {h.mcp_port(), h.ws_port()};
    if (::write(fds[1], ports, sizeof ports) != sizeof ports) ::_exit(1);
    h.join();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::uint16_t ports[2] = {0, 0};
  if (::read(fds[0], ports, sizeof ports) != sizeof ports) std::abort();
  ::close(fds[0]);
  return {pid, ports[0], ports[1]};
}

/// A /proc/<pid>/status figure in KiB ("VmHWM", "VmRSS").
long proc_kib(pid_t pid, const std::string& field) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

/// The integer after `"key":` near the start of a message the hub wrote.
std::string id_of(const std::string& message) {
  const auto at = message.find("\"id\":");
  const auto end = message.find(',', at);
  return message.substr(at + 5, end - at - 5);
}

/// A browser tab that answers download_file with the prepared blob and
/// upload_file with a small result, without looking at more than it must.
void run_tab(std::uint16_t ws_port, const std::string& download_text, std::atomic<int>& ready) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), ws_port});
  ws.read_message_max(std::uint64_t{1} << 31);
  ws.handshake(fmt::format("127.0.0.1:{}", ws_port), "/ws");
  ws.write(asio::buffer(std::string(
      R"({"type":"hello","hostname":"bench.nuvrel.com","fullUrl":"https://bench.nuvrel.com/","orgId":"bench"})")));

  // The tool result around the text, split where the request id goes.
  std::string escaped;
  escaped.reserve(download_text.size() + 64);
  for (const char c : download_text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  const std::string download_head = R"({"jsonrpc":"2.0","id":)";
  const std::string download_tail = R"(,"result":{"content":[{"type":"text","text":")" + escaped + "\"}]}}";
  escaped.clear();
  escaped.shrink_to_fit();
  ++ready;

  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    ws.read(buffer, ec);
    if (ec) return;
    const std::string head(static_cast<const char*>(buffer.data().data()), std::min<std::size_t>(buffer.size(), 200));
    buffer.consume(buffer.size());
    const std::string id = id_of(head);
    std::string answer;
    if (head.find(R"("name":"download_file")") != std::string::npos) {
      answer = download_head + id + download_tail;
    } else {
      answer = R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":"{\"ok\":true}"}]}})";
    }
    ws.text(true);
    ws.write(asio::buffer(answer), ec);
    if (ec) return;
  }
}

/// A plain HTTP server on loopback: GET answers the bytes, POST reads the
/// body and answers a small JSON text. The baseline of the same transfer.
void run_plain_server(tcp::acceptor& acceptor, const std::string& bytes) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket(acceptor.get_executor());
    acceptor.accept(socket, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    http::read(socket, buffer, parser, ec);
    if (ec) continue;
    http::response<http::string_body> res{http::status::ok, 11};
    res.set(http::field::content_type, "application/octet-stream");
    res.body() = parser.get().method() == http::verb::get ? bytes : std::string(R"({"ok":true})");
    res.keep_alive(false);
    res.prepare_payload();
    http::write(socket, res, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
}

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<pid_t> g_children;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "blob_bench: %s\n", what.c_str());
    for (const pid_t pid : g_children) ::kill(pid, SIGKILL);
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 64;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  // A peer that gives up must show as an error, not end the run silently.
  ::signal(SIGPIPE, SIG_IGN);
  // Hubs first: forked before the test data exists, they share none of it.
  const HubChild down_hub = fork_hub();
  const HubChild up_hub = fork_hub();
  g_children = {down_hub.pid, up_hub.pid};
  const long idle_kib = proc_kib(down_hub.pid, "VmRSS");
  check(sodium_init() >= 0, "libsodium failed to start");

  const std::size_t size = mib << 20;
  std::string bytes(size, '\0');
  std::mt19937_64 gen(42);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t r = gen();
    std::memcpy(bytes.data() + i, &r, 8);
  }
  const std::string download_text =
      R"({"blob_guid":"b1","filename":"blob.bin","mime_type":"application/octet-stream","size":)" +
      std::to_string(size) + R"(,"data_base64":")" + base64(bytes) + "\"}";

  std::atomic<int> ready{0};
  std::thread down_tab([&] { run_tab(down_hub.ws_port, download_text, ready); });
  std::thread up_tab([&] { run_tab(up_hub.ws_port, download_text, ready); });
  asio::io_context plain_io;
  tcp::acceptor acceptor(plain_io, {asio::ip::make_address("127.0.0.1"), 0});
  const int plain_port = acceptor.local_endpoint().port();
  std::thread plain([&] { run_plain_server(acceptor, bytes); });
  while (ready < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the hubs have read the hellos

  std::vector<double> hub_down, plain_down, hub_up, plain_up;
  for (int r = 0; r < runs; ++r) {
    base::HttpResult got;
    hub_down.push_back(seconds_of([&] { got = base::http_get(down_hub.mcp_port, "/blob/download?workspace=w&blob=b1"); }));
    check(got.has_value(), got ? "" : got.error().message);
    check(got->status == 200 && got->body == bytes,
          fmt::format("download through the hub differs: status {}, {} bytes: {}", got->status, got->body.size(),
                      got->body.substr(0, 200)));
    plain_down.push_back(seconds_of([&] { got = base::http_get(plain_port, "/blob"); }));
    check(got && got->body == bytes, "plain download differs");
    hub_up.push_back(seconds_of([&] {
      got = base::http_post(up_hub.mcp_port, "/blob/upload?workspace=w&filename=blob.bin&mime_type=x%2Fy",
                            "application/octet-stream", bytes);
    }));
    check(got && got->status == 200, "upload through the hub failed");
    plain_up.push_back(seconds_of([&] { got = base::http_post(plain_port, "/blob", "application/octet-stream", bytes); }));
    check(got && got->status == 200, "plain upload failed");
  }

  const double mb = static_cast<double>(size) / 1e6;
  const long down_peak = proc_kib(down_hub.pid, "VmHWM");
  const long up_peak = proc_kib(up_hub.pid, "VmHWM");
  fmt::print("blob of {} MiB, {} runs, median MB/s (1 MB = 10^6 bytes); hub idle RSS {:.1f} MiB\n\n", mib, runs,
             idle_kib / 1024.0);
  fmt::print("| direction | hub MB/s | plain MB/s | hub / plain | hub peak RSS | peak / file |\n");
  fmt::print("|-----------|---------:|-----------:|------------:|-------------:|------------:|\n");
  const auto row = [&](const char* name, const std::vector<double>& hub_s, const std::vector<double>& plain_s,
                       long peak_kib) {
    const double h = mb / median(hub_s);
    const double p = mb / median(plain_s);
    fmt::print("| {:<9} | {:>8.0f} | {:>10.0f} | {:>10.0f}% | {:>8.1f} MiB | {:>10.2f}x |\n", name, h, p, 100 * h / p,
               peak_kib / 1024.0, peak_kib / 1024.0 / static_cast<double>(mib));
  };
  row("download", hub_down, plain_down, down_peak);
  row("upload", hub_up, plain_up, up_peak);

  ::kill(down_hub.pid, SIGKILL);
  ::kill(up_hub.pid, SIGKILL);
  ::waitpid(down_hub.pid, nullptr, 0);
  ::waitpid(up_hub.pid, nullptr, 0);
  down_tab.join();
  up_tab.join();
  // The plain server blocks in accept for ever; nothing of it needs tidying.
  std::fflush(stdout);
  ::_exit(0);
}
