/*
 * Rethrows a stored exception to find out what it is, logs one line about it and reports whether
 * there was one.
 */
#include "hub/task_end.h"

#include "base/log.h"

namespace nuvrel::hub {

bool log_task_failure(std::string_view task, std::exception_ptr e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    base::log().printf("{} failed: {}", task, ex.what());
  } catch (...) {
    base::log().printf("{} failed: unknown exception", task);
  }
  return true;
}

}  // namespace nuvrel::hub
