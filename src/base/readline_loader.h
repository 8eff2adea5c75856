#pragma once

#include "base/result.h"

#include <cstdio>
#include <string>

// Without these readline declares rl_message() without its parameters.
#define USE_VARARGS
#define PREFER_STDARG
#include <readline/history.h>
#include <readline/readline.h>

/// GNU readline is opened when the shell starts, not when the program does:
/// linked in, its code and tables (and the terminfo library's) would be
/// mapped and relocated at the start of every command, and only the hub's
/// shell uses them. The shell reaches readline through the table below
/// instead of calling it by name; a function or variable not in the table
/// yet is added there and in readline_loader.cpp.
namespace nuvrel::base {

/// Every readline function and variable the shell uses, as found in the
/// library. The variables are pointers to readline's own.
struct Readline {
  decltype(&::add_history) add_history = nullptr;
  decltype(&::rl_bind_keyseq) bind_keyseq = nullptr;
  decltype(&::rl_callback_handler_install) callback_handler_install = nullptr;
  decltype(&::rl_callback_handler_remove) callback_handler_remove = nullptr;
  decltype(&::rl_callback_read_char) callback_read_char = nullptr;
  decltype(&::rl_callback_sigcleanup) callback_sigcleanup = nullptr;
  decltype(&::rl_cleanup_after_signal) cleanup_after_signal = nullptr;
  decltype(&::rl_clear_message) clear_message = nullptr;
  decltype(&::rl_clear_visible_line) clear_visible_line = nullptr;
  decltype(&::rl_completion_matches) completion_matches = nullptr;
  decltype(&::rl_execute_next) execute_next = nullptr;
  decltype(&::rl_message) message = nullptr;
  decltype(&::rl_newline) newline = nullptr;
  decltype(&::rl_on_new_line) on_new_line = nullptr;
  decltype(&::rl_redisplay) redisplay = nullptr;
  decltype(&::rl_replace_line) replace_line = nullptr;
  decltype(&::rl_reset_after_signal) reset_after_signal = nullptr;
  decltype(&::rl_reset_screen_size) reset_screen_size = nullptr;
  decltype(&::rl_resize_terminal) resize_terminal = nullptr;
  decltype(&::rl_restore_prompt) restore_prompt = nullptr;
  decltype(&::rl_save_prompt) save_prompt = nullptr;
  decltype(&::rl_set_prompt) set_prompt = nullptr;
  decltype(&::rl_variable_value) variable_value = nullptr;
  decltype(&::using_history) using_history = nullptr;

  decltype(&::rl_attempted_completion_function) attempted_completion_function = nullptr;
  decltype(&::rl_attempted_completion_over) attempted_completion_over = nullptr;
  decltype(&::rl_catch_signals) catch_signals = nullptr;
  decltype(&::rl_catch_sigwinch) catch_sigwinch = nullptr;
  decltype(&::rl_change_environment) change_environment = nullptr;
  decltype(&::rl_end) end = nullptr;
  decltype(&::rl_instream) instream = nullptr;
  decltype(&::rl_line_buffer) line_buffer = nullptr;
  decltype(&::rl_outstream) outstream = nullptr;
  decltype(&::rl_point) point = nullptr;
  decltype(&::rl_readline_name) readline_name = nullptr;
  decltype(&::rl_readline_state) readline_state = nullptr;
};

/// Loads GNU readline once per process: the library this program was built
/// against, or `soname` when it is not empty (tests name a missing one).
/// The first call decides; the library stays loaded. Fails with the reason
/// it cannot be used ("cannot load the line editor library: ...").
Result<const Readline*> readline_library(const std::string& soname = {});

/// Opens the shared library `soname` and checks that it has everything the
/// table above names, then lets it go again.
Status probe_readline_library(const std::string& soname);

}  // namespace nuvrel::base
