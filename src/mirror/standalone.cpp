/*
 * Runs mirror cycles without a schedule per organization: a cycle lists the workspaces and syncs
 * them in turn, and the loop repeats cycles on the calling thread.
 */
#include "mirror/standalone.h"

#include "base/log.h"
#include "mirror/mirror_log.h"
#include "mirror/sync_all.h"
#include "mirror/ticks.h"

#include <thread>

namespace nuvrel::mirror {

base::Result<int> run_mirror_cycle(FileSyncer& syncer, BrowserLink& link) {
  auto workspaces = link.list_workspaces();
  if (!workspaces) {
    base::log().printf("[mdmirror] Failed to discover workspaces: {}", workspaces.error().message);
    return std::unexpected(workspaces.error());
  }
  verbose_log("[mdmirror] Discovered {} workspace(s)", workspaces->size());
  return sync_each_workspace(syncer, link, *workspaces);
}

void run_mirror_loop(FileSyncer& syncer, BrowserLink& link, std::chrono::seconds interval,
                     const std::function<void(const base::Result<int>&)>& after) {
  using clock = std::chrono::steady_clock;
  // The first cycle starts one interval after the call, not at once.
  auto next = clock::now() + interval;
  for (;;) {
    std::this_thread::sleep_until(next);
    after(run_mirror_cycle(syncer, link));
    // Works from the previous tick, not from the end of the cycle, so a cycle's length does not
    // shift the ticks.
    next = next_tick(next, std::chrono::duration_cast<clock::duration>(interval), clock::now());
  }
}

}  // namespace nuvrel::mirror
