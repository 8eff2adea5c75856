#pragma once

#include "base/http_client.h"
#include "base/log_queue.h"
#include "base/platform.h"
#include "base/wake_pipe.h"
#include "cli/command.h"
#include "cli/context.h"
#include "shell/history.h"
#include "shell/prompt.h"
#include "shell/settings.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace nuvrel::shell {

class LineEditor;

/// What the shell needs from the process it runs in; app/ fills it.
struct ShellServices {
  /// The command tree's root, for completion and the help listing.
  const cli::Command* root = nullptr;
  /// Runs one line's words through the command tree, options reset.
  std::function<int(const cli::Words& words)> run_command;
  /// Whether at least one browser tab is connected to the hub.
  std::function<bool()> any_tab_connected;
  /// Calls `changed`, from another thread and without blocking it, each
  /// time the set of connected tabs has changed, for as long as the
  /// returned token lives. Empty: the refresher looks at the tabs instead.
  std::function<std::shared_ptr<void>(std::function<void()> changed)> watch_tabs;
  /// Calls a tool for the prompt's names, bounded in time.
  PromptNames::Lookup lookup;
  /// The stored context.
  std::function<cli::CliContext()> load_context;
  /// Plays the banner again (`logo`).
  std::function<void()> show_banner;
};

/// The interactive shell on the hub's console: reads lines with the line
/// editor (or plainly, line by line, when standard input is no terminal),
/// handles its own words and runs every other line through the command
/// tree in this process. Runs on the thread that calls run(); a refresher
/// thread keeps the prompt's colour and names current, a signal thread turns
/// Ctrl-C, Ctrl-Z and its continue, a new terminal size, SIGTERM and SIGHUP
/// into events, and log lines from any thread appear above the prompt
/// without breaking the line being typed.
class Shell {
 public:
  Shell(ShellServices services, ShellSettings settings);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  /// Runs until exit, quit or the end of input and returns the process's
  /// exit status (0). When the line editor cannot start, logs why and
  /// blocks for ever (the hub serves on).
  int run();

  /// Puts the terminal back in the mode the shell found it in. Safe from
  /// any thread; used on every way out of the process.
  void restore_terminal() const;

 private:
  struct Event {
    enum class Kind { log, prompt, interrupt, resize, suspend, resume } kind;
    std::string text;
  };
  enum class Outcome { next, exit };

  int run_interactive();
  int run_piped();
  [[noreturn]] void fall_back(const std::string& reason);
  base::Status open_terminal();
  void start_threads(const std::string& prompt);
  void install_log_sink();

  /// Each line of what the editor returned, in order; `prompt` becomes the
  /// one for the next line.
  Outcome run_lines(const std::string& typed, std::string& prompt);
  /// Built-ins, then the command tree.
  Outcome handle(const std::string& line);
  void run_words(const cli::Words& words);
  /// `look_up`: ask the hub for names not known yet (which may take a while).
  std::string compute_prompt(bool for_line_editor, bool look_up = true);

  void post(Event event);
  void drain_events();
  void drain_wake_pipe() const;
  int next_search_key();
  void refresh_prompt_loop(std::string remembered);
  void watch_signals();
  /// Ctrl-Z while a line is edited: the terminal back, stopped until `fg`.
  void suspend_editing();

  ShellServices m_services;
  ShellSettings m_settings;
  PromptNames m_names;
  History m_history;
  std::unique_ptr<LineEditor> m_editor;
  base::ExchangeInterrupt m_interrupt;

  /// Written by any thread to wake the shell's poll.
  base::WakePipe m_wake;
  /// Written by the signal handlers, read by the signal thread.
  base::WakePipe m_signal_pipe;
  std::optional<base::platform::SavedTerminal> m_terminal;

  std::mutex m_mutex;
  std::condition_variable m_stop_cv;
  bool m_stopping = false;
  /// Set by the tab watch, taken by the refresher.
  bool m_tabs_changed = false;
  std::shared_ptr<void> m_tab_watch;
  bool m_reading = false;
  bool m_running_command = false;
  /// Set when the shell stopped itself for Ctrl-Z, so that the continue
  /// signal that follows does not draw the line a second time. Shell's
  /// thread only.
  bool m_stopped_self = false;
  std::deque<Event> m_events;
  std::thread m_refresher;
  std::thread m_signals;
  /// Log lines reach the shell's sink through a queue of their own, so that
  /// a stalled terminal never holds up the thread that logs.
  std::optional<base::ScopedLogQueue> m_log_queue;
  /// The log's sink count once the queue was put in: a command that routed
  /// the log elsewhere is found by it.
  std::uint64_t m_log_sink_changes = 0;
};

}  // namespace nuvrel::shell
