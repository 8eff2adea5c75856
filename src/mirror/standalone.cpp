/*
 * Runs sync cycles on a timer until interrupted: a cycle lists the workspaces and syncs each, and
 * the loop hands its result, failed or not, to the callback. A failed cycle doesn't end the loop.
 */
#include "mirror/standalone.h"

#include "base/http_client.h"
#include "base/log.h"
#include "mirror/mirror_log.h"
#include "mirror/sync_all.h"
#include "mirror/ticks.h"


namespace nuvrel::mirror {

base::Result<int> run_mirror_cycle(FileSyncer& syncer, BrowserLink& link) {
  auto workspaces = link.list_workspaces();
  // Tested before the error, so that a listing cut short by an interrupt isn't logged as a failed
  // discovery.
  if (base::interrupted()) return base::fail("interrupted");
  if (!workspaces) {
    base::log().printf("[mdmirror] Failed to discover workspaces: {}", workspaces.error().message);
    return std::unexpected(workspaces.error());
  }
  verbose_log("[mdmirror] Discovered {} workspace(s)", workspaces->size());
  const int synced = sync_each_workspace(syncer, link, *workspaces);
  if (base::interrupted()) return base::fail("interrupted");
  return synced;
}

void run_mirror_loop(FileSyncer& syncer, BrowserLink& link, std::chrono::seconds interval,
                     const std::function<void(const base::Result<int>&)>& after) {
  using clock = std::chrono::steady_clock;
  // The first cycle here comes one full interval after the call, not at once.
  auto next = clock::now() + interval;
  while (!base::sleep_until_interrupted(next)) {
    auto cycle = run_mirror_cycle(syncer, link);
    // An interrupted cycle is not reported to `after`.
    if (base::interrupted()) return;
    after(cycle);
    next = next_tick(next, std::chrono::duration_cast<clock::duration>(interval), clock::now());
  }
}

}  // namespace nuvrel::mirror
