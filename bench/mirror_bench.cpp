// Markdown mirror benchmark: one workspace of 10,000 pages of about 2 KB in
// 200 collections plus 200 attachments of 100 KB, synced through a hub in
// this process (MirrorLink, the hub's own in-process path) from a fake tab
// that answers the export from memory.
//
//   build/release/mirror_bench [--dir DIR] [--runs 3]
//
// Measured in the same run, median of the runs:
// - transfer only: every export page fetched and parsed, every attachment
//   downloaded through /blob/download, nothing written;
// - first sync into an empty directory;
// - tar -xf of the identical tree on the same file system;
// - no-change sync (the second sync of the same mirror);
// - bare round trip: the export fetched with the same known_files (the tab
//   answers no file) plus one write of the state file.
// Peak RSS is the process's VmHWM after the first sync minus the value before
// it (the tab's data and the hub are already in memory then).

#include "base/files.h"
#include "base/log.h"
#include "hub/mirror_link.h"
#include "mirror/export_fetch.h"
#include "mirror/file_syncer.h"
#include "mirror/sidecar.h"
#include "mirror/sync_workspace.h"
#include "support/export_tab.h"
#include "support/hub_fixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace nuvrel;
using Clock = std::chrono::steady_clock;
namespace fs = base::files;

constexpr int k_pages = 10'000;
constexpr int k_collections = 200;
constexpr int k_blobs = 200;
constexpr std::size_t k_page_bytes = 2'000;
constexpr std::size_t k_blob_bytes = 100 * 1024;

std::vector<test::TabWorkspace> make_workspace() {
  test::TabWorkspace ws{.guid = "ws-bench", .name = "Bench", .pages = {}, .blobs = {}, .refusal = "",
                        .refusal_is_error = true, .plugins = {}};
  ws.pages.reserve(k_pages);
  for (int i = 0; i < k_pages; ++i) {
    const auto guid = fmt::format("rec-{:05}", i);
    std::string content = fmt::format("---\nguid: {}\ntitle: Page {}\n---\n", guid, i);
    while (content.size() < k_page_bytes) content += fmt::format("Line {} of page {} with some words. ", content.size(), i);
    ws.pages.push_back({guid, fmt::format("Collection {:03}", i % k_collections), fmt::format("Page {:05}.md", i),
                        std::move(content), 1'700'000'000'000 + i});
  }
  for (int i = 0; i < k_blobs; ++i) {
    std::string bytes(k_blob_bytes, '\0');
    for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>((j * 131 + static_cast<std::size_t>(i)) & 0xff);
    ws.blobs.push_back({fmt::format("blob-{:03}", i), fmt::format("file-{:03}.bin", i), std::move(bytes)});
  }
  return {std::move(ws)};
}

double seconds_of(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void reset_hwm() { std::ofstream("/proc/self/clear_refs") << "5"; }

void run_or_die(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string base_dir = "/tmp";
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--dir") base_dir = argv[i + 1];
    if (arg == "--runs") runs = std::atoi(argv[i + 1]);
  }
  base::log().set_sink([](std::string_view) {});

  auto settings = test::HubFixture::fast_settings();
  settings.request_timeout = std::chrono::minutes(5);
  settings.hub_call_timeout = std::chrono::minutes(5);
  test::HubFixture hub(settings);
  auto tab = hub.connect_tab("https://bench.nuvrel.com/app", "bench.nuvrel.com");
  test::serve_workspaces(*tab, make_workspace());
  hub::MirrorLink link(hub.hub(), tab->full_url());

  auto scratch = fs::TempDir::create(base_dir + "/mirror-bench-");
  if (!scratch) {
    std::fprintf(stderr, "%s\n", scratch.error().message.c_str());
    return 1;
  }
  std::vector<double> transfer, first, tar, nochange, bare;
  long rss_delta_kib = 0;
  for (int run = 0; run < runs; ++run) {
    transfer.push_back(seconds_of([&] {
      auto pages = mirror::fetch_export(link, {}, "ws-bench", "Bench");
      if (!pages || !*pages) std::exit(2);
      for (const auto& ref : (*pages)->blob_refs) {
        if (!link.download_blob("ws-bench", ref.guid)) std::exit(3);
      }
    }));

    const std::string dir = fmt::format("{}/run-{}", scratch->path(), run);
    mirror::FileSyncer syncer(dir, false);
    if (!syncer.init_dir()) return 4;
    reset_hwm();
    const long idle = vm_hwm_kib();
    first.push_back(seconds_of([&] {
      if (!mirror::sync_workspace(syncer, link, "ws-bench", "Bench")) std::exit(5);
    }));
    rss_delta_kib = std::max(rss_delta_kib, vm_hwm_kib() - idle);

    const std::string tarball = fmt::format("{}/tree-{}.tar", scratch->path(), run);
    const std::string untar = fmt::format("{}/untar-{}", scratch->path(), run);
    run_or_die(fmt::format("tar -cf '{}' -C '{}' . && mkdir -p '{}' && sync", tarball, dir, untar));
    tar.push_back(seconds_of([&] { run_or_die(fmt::format("tar -xf '{}' -C '{}'", tarball, untar)); }));

    nochange.push_back(seconds_of([&] {
      if (!mirror::sync_workspace(syncer, link, "ws-bench", "Bench")) std::exit(6);
    }));
    bare.push_back(seconds_of([&] {
      const auto tables = syncer.tables("ws-bench");
      auto pages = mirror::fetch_export(link, mirror::known_files_argument(tables.files), "ws-bench", "Bench");
      if (!pages || !*pages || !(*pages)->files.empty()) std::exit(7);
      if (!mirror::write_sidecar(dir, "", "ws-bench", tables, (*pages)->collection_meta)) std::exit(8);
    }));
  }

  const double t = median(transfer), f = median(first), x = median(tar), n = median(nochange), b = median(bare);
  std::printf("pages %d x ~%zu B in %d collections, attachments %d x %zu KiB, median of %d\n", k_pages, k_page_bytes,
              k_collections, k_blobs, k_blob_bytes / 1024, runs);
  std::printf("transfer only      %7.3f s\n", t);
  std::printf("tar -xf            %7.3f s\n", x);
  std::printf("first sync         %7.3f s   target <= transfer + 1.5 x tar = %.3f s  (%s)\n", f, t + 1.5 * x,
              f <= t + 1.5 * x ? "met" : "missed");
  std::printf("bare round trip    %7.3f s\n", b);
  std::printf("no-change sync     %7.3f s   target <= 1.3 x bare = %.3f s  (%s)\n", n, 1.3 * b,
              n <= 1.3 * b ? "met" : "missed");
  std::printf("peak RSS growth    %7.1f MiB target <= 64 MiB  (%s)\n", static_cast<double>(rss_delta_kib) / 1024.0,
              rss_delta_kib <= 64 * 1024 ? "met" : "missed");
  return 0;
}
