#include "base/readline_loader.h"

#include <mutex>

#include "base/shared_library.h"

namespace nuvrel::base {

namespace {

bool bind_all(void* handle, Readline& r) {
  return bind_symbol(handle, "add_history", r.add_history) &&
         bind_symbol(handle, "rl_bind_keyseq", r.bind_keyseq) &&
         bind_symbol(handle, "rl_callback_handler_install", r.callback_handler_install) &&
         bind_symbol(handle, "rl_callback_handler_remove", r.callback_handler_remove) &&
         bind_symbol(handle, "rl_callback_read_char", r.callback_read_char) &&
         bind_symbol(handle, "rl_callback_sigcleanup", r.callback_sigcleanup) &&
         bind_symbol(handle, "rl_cleanup_after_signal", r.cleanup_after_signal) &&
         bind_symbol(handle, "rl_clear_message", r.clear_message) &&
         bind_symbol(handle, "rl_clear_visible_line", r.clear_visible_line) &&
         bind_symbol(handle, "rl_completion_matches", r.completion_matches) &&
         bind_symbol(handle, "rl_execute_next", r.execute_next) &&
         bind_symbol(handle, "rl_message", r.message) && bind_symbol(handle, "rl_newline", r.newline) &&
         bind_symbol(handle, "rl_on_new_line", r.on_new_line) &&
         bind_symbol(handle, "rl_redisplay", r.redisplay) &&
         bind_symbol(handle, "rl_replace_line", r.replace_line) &&
         bind_symbol(handle, "rl_reset_after_signal", r.reset_after_signal) &&
         bind_symbol(handle, "rl_reset_screen_size", r.reset_screen_size) &&
         bind_symbol(handle, "rl_resize_terminal", r.resize_terminal) &&
         bind_symbol(handle, "rl_restore_prompt", r.restore_prompt) &&
         bind_symbol(handle, "rl_save_prompt", r.save_prompt) &&
         bind_symbol(handle, "rl_set_prompt", r.set_prompt) &&
         bind_symbol(handle, "rl_variable_value", r.variable_value) &&
         bind_symbol(handle, "using_history", r.using_history) &&
         bind_symbol(handle, "rl_attempted_completion_function", r.attempted_completion_function) &&
         bind_symbol(handle, "rl_attempted_completion_over", r.attempted_completion_over) &&
         bind_symbol(handle, "rl_catch_signals", r.catch_signals) &&
         bind_symbol(handle, "rl_catch_sigwinch", r.catch_sigwinch) &&
         bind_symbol(handle, "rl_change_environment", r.change_environment) &&
         bind_symbol(handle, "rl_end", r.end) && bind_symbol(handle, "rl_instream", r.instream) &&
         bind_symbol(handle, "rl_line_buffer", r.line_buffer) &&
         bind_symbol(handle, "rl_outstream", r.outstream) && bind_symbol(handle, "rl_point", r.point) &&
         bind_symbol(handle, "rl_readline_name", r.readline_name) &&
         bind_symbol(handle, "rl_readline_state", r.readline_state);
}

/// Opens `soname` and fills `r`.
Result<void*> open_library(const std::string& soname, Readline& r) {
  return open_shared_library(
      soname.c_str(), [&r](void* handle) { return bind_all(handle, r); }, "line editor library");
}

}  // namespace

Result<const Readline*> readline_library(const std::string& soname) {
  static Readline readline;
  static std::string problem;
  // Callers racing on the first call wait until the load has finished. A failed load is remembered
  // too: later calls return the same message without trying again, whatever soname they pass.
  static std::once_flag once;
  std::call_once(once, [&] {
    // Kept open for the life of the process.
    auto handle = open_library(soname.empty() ? NUVREL_READLINE_SONAME : soname, readline);
    if (!handle) problem = handle.error().message;
  });
  // An empty problem means success, which works because a load failure's message always has text.
  if (!problem.empty()) return fail(problem);
  return &readline;
}

Status probe_readline_library(const std::string& soname) {
  Readline readline;
  auto handle = open_library(soname, readline);
  if (!handle) return std::unexpected(handle.error());
  close_shared_library(*handle);
  return {};
}

}  // namespace nuvrel::base
