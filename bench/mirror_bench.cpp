// Markdown mirror benchmark: two workspaces, each of 10,000 pages of about
// 2 KB in 200 collections, 20 plugin files and 200 attachments of 100 KB,
// synced into one mirror root through a hub in this process (MirrorLink,
// the hub's own in-process path) from a fake tab that answers the export
// from memory.
//
//   build/release/mirror_bench [--dir DIR] [--runs 3] [--attachments 200]
//
// --attachments sets the attachments per workspace (0: pages, collections
// and plugin files only, so that the transfer is all export pages).
//
// Measured in the same run, both workspaces together, medians (three
// no-change syncs per run, each beside a bare round trip):
// - transfer only: every export page fetched and parsed, every attachment
//   downloaded through /blob/download, nothing written;
// - first sync into an empty directory;
// - tar -xf of the identical tree on the same file system;
// - no-change sync (the second sync of the same mirror);
// - bare round trip: the export fetched with the same known_files (the tab
//   answers no page) plus one write of the state file;
// - restart: a new syncer on the same root restores its state (timed on its
//   own), then the first sync of each workspace.
// Every no-change and after-restart sync is checked to leave every file
// below the root (outside .nuvrel/) with its size and mtime.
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace nuvrel;
using Clock = std::chrono::steady_clock;
namespace fs = base::files;

constexpr int k_pages = 10'000;
constexpr int k_collections = 200;
constexpr int k_plugins = 20;
/// Per workspace; --attachments changes it.
int k_blobs = 200;
constexpr std::size_t k_page_bytes = 2'000;
constexpr std::size_t k_plugin_bytes = 4'000;
constexpr std::size_t k_blob_bytes = 100 * 1024;

const std::vector<std::pair<std::string, std::string>> k_workspaces = {{"ws-a", "Alpha"}, {"ws-b", "Beta"}};

std::string filler(std::string text, std::size_t size, int seed) {
  while (text.size() < size) text += fmt::format("Line {} of item {} with some words. ", text.size(), seed);
  return text;
}

test::TabWorkspace make_workspace(const std::string& guid, const std::string& name) {
  test::TabWorkspace ws{.guid = guid, .name = name, .pages = {}, .blobs = {}, .refusal = "",
                        .refusal_is_error = true, .plugins = {}};
  ws.pages.reserve(k_pages);
  for (int i = 0; i < k_pages; ++i) {
    const auto page = fmt::format("{}-rec-{:05}", guid, i);
    ws.pages.push_back({page, fmt::format("{} {:03}", name, i % k_collections), fmt::format("Page {:05}.md", i),
                        filler(fmt::format("---\nguid: {}\ntitle: Page {}\n---\n", page, i), k_page_bytes, i),
                        1'700'000'000'000 + i});
  }
  for (int i = 0; i < k_plugins; ++i) {
    ws.plugins.push_back({"", name + " plugins", fmt::format("plugin-{:02}.js", i),
                          filler(fmt::format("// plugin {}\n", i), k_plugin_bytes, i), 0});
  }
  for (int i = 0; i < k_blobs; ++i) {
    std::string bytes(k_blob_bytes, '\0');
    for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>((j * 131 + static_cast<std::size_t>(i)) & 0xff);
    ws.blobs.push_back({fmt::format("{}-blob-{:03}", guid, i), fmt::format("{}-{:03}.bin", guid, i), std::move(bytes)});
  }
  return ws;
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

/// Size and mtime of every file below `root`, outside .nuvrel/.
std::map<std::string, fs::Stamp> tree_stamps(const std::string& root) {
  std::map<std::string, fs::Stamp> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
    if (it->path().filename() == ".nuvrel") {
      it.disable_recursion_pending();
      continue;
    }
    if (auto stamp = fs::stamp_of(it->path().string())) out[it->path().string()] = *stamp;
  }
  return out;
}

/// How many files differ (written again, added or gone) between two stamps.
std::size_t changed_files(const std::map<std::string, fs::Stamp>& before, const std::map<std::string, fs::Stamp>& after) {
  std::size_t changed = 0;
  for (const auto& [path, stamp] : after) {
    auto it = before.find(path);
    if (it == before.end() || !(it->second == stamp)) ++changed;
  }
  for (const auto& [path, stamp] : before) changed += after.contains(path) ? 0 : 1;
  return changed;
}

void sync_all(mirror::FileSyncer& syncer, mirror::BrowserLink& link, int code) {
  for (const auto& [guid, name] : k_workspaces) {
    if (!mirror::sync_workspace(syncer, link, guid, name)) std::exit(code);
  }
}

/// The export fetched with the known files of the mirror (the tab answers no
/// page) plus one write of the state file, per workspace.
void bare_round_trip(mirror::FileSyncer& syncer, mirror::BrowserLink& link, const std::string& dir) {
  for (const auto& [guid, name] : k_workspaces) {
    const auto tables = syncer.tables(guid);
    auto pages = mirror::fetch_export(link, mirror::known_files_argument(tables.files), guid, name);
    if (!pages || !*pages || !(*pages)->files.empty()) std::exit(7);
    if (!mirror::write_sidecar(dir, "", guid, tables, (*pages)->collection_meta)) std::exit(8);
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
    if (arg == "--attachments") k_blobs = std::atoi(argv[i + 1]);
  }
  base::log().set_sink([](std::string_view) {});

  auto settings = test::HubFixture::fast_settings();
  settings.request_timeout = std::chrono::minutes(5);
  settings.hub_call_timeout = std::chrono::minutes(5);
  test::HubFixture hub(settings);
  test::FakeTab::Options tab_options;
  tab_options.full_url = "https://bench.nuvrel.com/app";
  tab_options.hostname = "bench.nuvrel.com";
  tab_options.org_id = "org-bench";
  tab_options.record = false;
  auto tab = hub.connect_tab(std::move(tab_options));
  std::vector<test::TabWorkspace> workspaces;
  for (const auto& [guid, name] : k_workspaces) workspaces.push_back(make_workspace(guid, name));
  test::serve_workspaces(*tab, std::move(workspaces));
  hub::MirrorLink link(hub.hub(), tab->full_url());

  auto scratch = fs::TempDir::create(base_dir + "/mirror-bench-");
  if (!scratch) {
    std::fprintf(stderr, "%s\n", scratch.error().message.c_str());
    return 1;
  }
  std::vector<double> transfer, first, tar, nochange, bare, restore, restarted;
  std::size_t rewritten_nochange = 0, rewritten_restart = 0;
  long rss_delta_kib = 0;
  for (int run = 0; run < runs; ++run) {
    transfer.push_back(seconds_of([&] {
      for (const auto& [guid, name] : k_workspaces) {
        auto pages = mirror::fetch_export(link, {}, guid, name);
        if (!pages || !*pages) std::exit(2);
        for (const auto& ref : (*pages)->blob_refs) {
          if (!link.download_blob(guid, ref.guid)) std::exit(3);
        }
      }
    }));

    const std::string dir = fmt::format("{}/run-{}", scratch->path(), run);
    auto syncer = std::make_unique<mirror::FileSyncer>(dir, false);
    if (!syncer->init_dir()) return 4;
    reset_hwm();
    const long idle = vm_hwm_kib();
    first.push_back(seconds_of([&] { sync_all(*syncer, link, 5); }));
    rss_delta_kib = std::max(rss_delta_kib, vm_hwm_kib() - idle);

    // The small syncs first, while the disk is quiet; each no-change sync
    // beside a bare round trip, alternating, so that both meet the same load.
    run_or_die("sync");
    const auto still = tree_stamps(dir);
    for (int round = 0; round < 3; ++round) {
      nochange.push_back(seconds_of([&] { sync_all(*syncer, link, 6); }));
      bare.push_back(seconds_of([&] { bare_round_trip(*syncer, link, dir); }));
    }
    rewritten_nochange = std::max(rewritten_nochange, changed_files(still, tree_stamps(dir)));

    syncer.reset();
    restore.push_back(seconds_of([&] {
      syncer = std::make_unique<mirror::FileSyncer>(dir, false);
      if (!syncer->init_dir()) std::exit(9);
      syncer->scan_existing_files();
    }));
    restarted.push_back(seconds_of([&] { sync_all(*syncer, link, 10); }));
    rewritten_restart = std::max(rewritten_restart, changed_files(still, tree_stamps(dir)));
    bare.push_back(seconds_of([&] { bare_round_trip(*syncer, link, dir); }));

    const std::string tarball = fmt::format("{}/tree-{}.tar", scratch->path(), run);
    const std::string untar = fmt::format("{}/untar-{}", scratch->path(), run);
    run_or_die(fmt::format("tar -cf '{}' -C '{}' . && mkdir -p '{}' && sync", tarball, dir, untar));
    tar.push_back(seconds_of([&] { run_or_die(fmt::format("tar -xf '{}' -C '{}'", tarball, untar)); }));
  }

  const double t = median(transfer), f = median(first), x = median(tar), n = median(nochange), b = median(bare),
               l = median(restore), r = median(restarted);
  std::printf("2 workspaces x (%d pages x ~%zu B in %d collections, %d plugin files x ~%zu B, %d attachments x %zu KiB), "
              "median of %d\n",
              k_pages, k_page_bytes, k_collections, k_plugins, k_plugin_bytes, k_blobs, k_blob_bytes / 1024, runs);
  std::printf("transfer only        %7.3f s\n", t);
  std::printf("tar -xf              %7.3f s\n", x);
  std::printf("first sync           %7.3f s   target <= transfer + 1.5 x tar = %.3f s  (%s)\n", f, t + 1.5 * x,
              f <= t + 1.5 * x ? "met" : "missed");
  std::printf("bare round trip      %7.3f s\n", b);
  std::printf("no-change sync       %7.3f s   target <= 1.3 x bare = %.3f s  (%s); files written: %zu\n", n, 1.3 * b,
              n <= 1.3 * b ? "met" : "missed", rewritten_nochange);
  std::printf("restore at start     %7.3f s\n", l);
  std::printf("sync after restart   %7.3f s   target <= 1.3 x bare = %.3f s  (%s); files written: %zu\n", r, 1.3 * b,
              r <= 1.3 * b ? "met" : "missed", rewritten_restart);
  std::printf("peak RSS growth      %7.1f MiB target <= 64 MiB  (%s)\n", static_cast<double>(rss_delta_kib) / 1024.0,
              rss_delta_kib <= 64 * 1024 ? "met" : "missed");
  return 0;
}
