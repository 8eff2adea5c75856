#include "app/process_exit.h"

#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace nuvrel::app {

namespace {

struct Restorer {
  std::mutex mutex;
  std::function<void()> restore;
};

Restorer& restorer() {
  static Restorer r;
  return r;
}

}  // namespace

void on_process_exit(std::function<void()> restore_console) {
  std::lock_guard lock(restorer().mutex);
  restorer().restore = std::move(restore_console);
}

void end_process(int status) {
  {
    std::lock_guard lock(restorer().mutex);
    if (restorer().restore) restorer().restore();
  }
  // Destructors are skipped: what was logged must leave its queue first.
  base::log().flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace nuvrel::app
