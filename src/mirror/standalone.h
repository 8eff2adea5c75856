#pragma once

#include "base/result.h"
#include "mirror/browser_link.h"
#include "mirror/file_syncer.h"

#include <chrono>
#include <functional>

/// The standalone mirror's cycles: every workspace the hub can reach, one
/// after another, once or on a period. It serves no on-demand requests.
namespace nuvrel::mirror {

/// Lists the workspaces and syncs each in order. Returns how many synced
/// (a workspace skipped as not active counts, one refused for "access" or
/// "disabled" does not), or the discovery failure, which is logged. When
/// the interrupt the thread obeys is raised (Ctrl-C in the shell), the
/// cycle stops where it is and fails with "interrupted", logging nothing.
base::Result<int> run_mirror_cycle(FileSyncer& syncer, BrowserLink& link);

/// Runs a cycle at every tick of a period until interrupted (for ever in a
/// process of its own, which Ctrl-C ends); ticks that fall due during a
/// cycle collapse into one. `after` gets each finished cycle's result.
void run_mirror_loop(FileSyncer& syncer, BrowserLink& link, std::chrono::seconds interval,
                     const std::function<void(const base::Result<int>&)>& after);

}  // namespace nuvrel::mirror
