#pragma once

#include <exception>
#include <string_view>

namespace nuvrel::hub {

/// For the completion handler of every spawned task: logs an exception that
/// escaped the task ("<task> failed: <what>") and tells whether there was
/// one, so that the handler then completes whatever waited on the task. A
/// failure ends that task only, never the process or another connection.
bool log_task_failure(std::string_view task, std::exception_ptr e);

}  // namespace nuvrel::hub
