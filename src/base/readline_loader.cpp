#include "base/readline_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace nuvrel::base {

namespace {

template <class T>
bool bind(void* handle, const char* name, T& slot) {
  slot = reinterpret_cast<T>(::dlsym(handle, name));
  return slot != nullptr;
}

bool bind_all(void* handle, Readline& r) {
  return bind(handle, "add_history", r.add_history) &&
         bind(handle, "rl_bind_keyseq", r.bind_keyseq) &&
         bind(handle, "rl_callback_handler_install", r.callback_handler_install) &&
         bind(handle, "rl_callback_handler_remove", r.callback_handler_remove) &&
         bind(handle, "rl_callback_read_char", r.callback_read_char) &&
         bind(handle, "rl_callback_sigcleanup", r.callback_sigcleanup) &&
         bind(handle, "rl_clear_message", r.clear_message) &&
         bind(handle, "rl_clear_visible_line", r.clear_visible_line) &&
         bind(handle, "rl_completion_matches", r.completion_matches) &&
         bind(handle, "rl_execute_next", r.execute_next) &&
         bind(handle, "rl_message", r.message) &&
         bind(handle, "rl_newline", r.newline) &&
         bind(handle, "rl_on_new_line", r.on_new_line) &&
         bind(handle, "rl_redisplay", r.redisplay) &&
         bind(handle, "rl_replace_line", r.replace_line) &&
         bind(handle, "rl_restore_prompt", r.restore_prompt) &&
         bind(handle, "rl_save_prompt", r.save_prompt) &&
         bind(handle, "rl_set_prompt", r.set_prompt) &&
         bind(handle, "using_history", r.using_history) &&
         bind(handle, "rl_attempted_completion_function", r.attempted_completion_function) &&
         bind(handle, "rl_attempted_completion_over", r.attempted_completion_over) &&
         bind(handle, "rl_catch_signals", r.catch_signals) &&
         bind(handle, "rl_change_environment", r.change_environment) &&
         bind(handle, "rl_end", r.end) &&
         bind(handle, "rl_instream", r.instream) &&
         bind(handle, "rl_line_buffer", r.line_buffer) &&
         bind(handle, "rl_outstream", r.outstream) &&
         bind(handle, "rl_point", r.point) &&
         bind(handle, "rl_readline_name", r.readline_name) &&
         bind(handle, "rl_readline_state", r.readline_state);
}

std::string load_failure() {
  const char* reason = ::dlerror();
  return std::string("cannot load the line editor library: ") + (reason != nullptr ? reason : "unknown reason");
}

/// Opens `soname` and fills `r`; the handle, or null with `problem` set.
void* open_library(const std::string& soname, Readline& r, std::string& problem) {
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    problem = load_failure();
    return nullptr;
  }
  if (!bind_all(handle, r)) {
    problem = load_failure();
    ::dlclose(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace

Result<const Readline*> readline_library(const std::string& soname) {
  static Readline readline;
  static std::string problem;
  static std::once_flag once;
  std::call_once(once, [&] {
    // Kept open for the life of the process.
    open_library(soname.empty() ? NUVREL_READLINE_SONAME : soname, readline, problem);
  });
  if (!problem.empty()) return fail(problem);
  return &readline;
}

Status probe_readline_library(const std::string& soname) {
  Readline readline;
  std::string problem;
  void* handle = open_library(soname, readline, problem);
  if (handle == nullptr) return fail(problem);
  ::dlclose(handle);
  return {};
}

}  // namespace nuvrel::base
