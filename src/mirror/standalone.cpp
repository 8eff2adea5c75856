#include "mirror/standalone.h"

#include "base/log.h"
#include "mirror/mirror_log.h"
#include "mirror/sync_workspace.h"

#include <thread>

namespace nuvrel::mirror {

namespace {

bool is_refusal(const std::string& message) {
  return message.find("access") != std::string::npos || message.find("disabled") != std::string::npos;
}

}  // namespace

base::Result<int> run_mirror_cycle(FileSyncer& syncer, BrowserLink& link) {
  auto workspaces = link.list_workspaces();
  if (!workspaces) {
    base::log().printf("[mdmirror] Failed to discover workspaces: {}", workspaces.error().message);
    return std::unexpected(workspaces.error());
  }
  verbose_log("[mdmirror] Discovered {} workspace(s)", workspaces->size());
  int synced = 0;
  for (const auto& ws : *workspaces) {
    auto ok = sync_workspace(syncer, link, ws.guid, ws.name);
    if (ok) {
      ++synced;
    } else if (is_refusal(ok.error().message)) {
      verbose_log("[mdmirror] Skipping workspace {} ({}): {}", ws.name, ws.guid, ok.error().message);
    } else {
      base::log().printf("[mdmirror] Error syncing workspace {} ({}): {}", ws.name, ws.guid, ok.error().message);
    }
  }
  return synced;
}

void run_mirror_loop(FileSyncer& syncer, BrowserLink& link, std::chrono::seconds interval,
                     const std::function<void(const base::Result<int>&)>& after) {
  using clock = std::chrono::steady_clock;
  auto next = clock::now() + interval;
  for (;;) {
    std::this_thread::sleep_until(next);
    after(run_mirror_cycle(syncer, link));
    // Like a ticker that holds one pending tick: a cycle that overran runs
    // the next one at once, and the period keeps its phase.
    const auto now = clock::now();
    next += interval;
    if (next < now) next += ((now - next) / interval) * interval;
  }
}

}  // namespace nuvrel::mirror
