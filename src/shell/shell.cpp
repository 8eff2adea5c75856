#include "shell/shell.h"

#include "base/log.h"
#include "base/platform.h"
#include "base/readline_loader.h"
#include "base/text.h"
#include "shell/completion.h"
#include "shell/help_listing.h"
#include "shell/line_editor.h"
#include "shell/split_args.h"
#include "term/banner.h"
#include "term/style.h"

#include <cstdlib>
#include <cstring>
#include <utility>


namespace nuvrel::shell {

namespace {

using base::log;

/// Standard input's descriptor.
constexpr int k_stdin = 0;

void say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

/// Straight to standard error, after a banner that `logo` is drawing.
void write_stderr(std::string_view text) {
  // Flushed first, so that output already buffered for standard output appears before this text.
  std::fflush(stdout);
  term::banner_aware_write(stderr, text);
}

/// The next line of standard input with its line ending; none at the end.
std::optional<std::string> read_stdin_line() {
  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, stdin) != nullptr) {
    line += chunk;
    if (line.back() == '\n') return line;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

bool starts_command(const cli::Words& words, std::string_view name) { return !words.empty() && words[0] == name; }

}  // namespace

// m_services is declared before m_names, so the look-up is taken from the member after the
// parameter was moved into it.
Shell::Shell(ShellServices services, ShellSettings settings)
    : m_services(std::move(services)),
      m_settings(settings),
      m_names(m_services.lookup),
      m_history(history_path(), settings.history_limit) {}

Shell::~Shell() {
  // The sink refers to this shell: drain and remove it first.
  m_log_queue.reset();
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stop_cv.notify_all();
  if (m_refresher.joinable()) m_refresher.join();
  // Its listener reaches only the members above, which live on until the end.
  m_tab_watch.reset();
  if (m_signals.joinable()) {
    m_signal_pipe.notify(0);
    m_signals.join();
  }
  m_editor.reset();
}

int Shell::run() {
  if (!base::platform::is_terminal(k_stdin)) return run_piped();
  return run_interactive();
}

void Shell::restore_terminal() const {
  // Empty for piped input and until open_terminal has saved the mode; then there is nothing to put
  // back.
  if (m_terminal) m_terminal->restore();
}

void Shell::fall_back(const std::string& reason) {
  log().write("Failed to initialize REPL: " + reason);
  log().write("Falling back to non-interactive mode. Waiting for connections...");
  base::platform::block_forever();
}

base::Status Shell::open_terminal() {
  auto saved = base::platform::SavedTerminal::save(k_stdin);
  if (!saved) return std::unexpected(saved.error());
  m_terminal = std::move(*saved);
  auto wake = base::WakePipe::open(base::WakePipe::Reading::nonblocking);
  if (!wake) return std::unexpected(wake.error());
  auto signals = base::WakePipe::open(base::WakePipe::Reading::blocking);
  if (!signals) return std::unexpected(signals.error());
  m_wake = std::move(*wake);
  m_signal_pipe = std::move(*signals);
  return base::platform::forward_shell_signals(m_signal_pipe.write_end());
}

int Shell::run_interactive() {
  m_history.load();
  // Before the terminal is set up, so that a shell falling back leaves the
  // signals and the terminal as the hub found them.
  const auto readline = base::readline_library(m_settings.readline_library);
  if (!readline) fall_back(readline.error().message);
  if (auto status = open_terminal(); !status) fall_back(status.error().message);
  const auto completer = build_completer(*m_services.root);
  m_editor = std::make_unique<LineEditor>(
      **readline, m_history,
      [completer](std::string_view before, std::string_view prefix) { return complete(completer, before, prefix); },
      [this] { return next_search_key(); }, stdout);
  install_log_sink();
  // Commands waiting for the hub end when Ctrl-C says so.
  base::obey_interrupt(&m_interrupt);

  say("\n" + term::styles().hint("  Interactive mode. Type 'help' for commands, 'exit' to quit.") + "\n\n");
  const std::string first_prompt = compute_prompt(true);
  start_threads(first_prompt);

  std::string prompt = first_prompt;
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      m_reading = true;
    }
    m_editor->begin_line(prompt);
    std::optional<LineEvent> event;
    while (!event) {
      const int ready = base::platform::wait_readable(k_stdin, m_wake);
      if (ready == 1) drain_wake_pipe();
      if (ready == 0) event = m_editor->feed();
      if (ready < 0) event = LineEvent{true, ""};
      drain_events();
    }
    {
      std::lock_guard lock(m_mutex);
      m_reading = false;
    }
    drain_events();
    if (event->end) {
      m_editor->end_line();
      m_editor->show_end_of_input("exit");
      say("\n" + term::styles().hint("  Bye!") + "\n");
      return 0;
    }
    if (run_lines(event->line, prompt) == Outcome::exit) return 0;
  }
}

Shell::Outcome Shell::run_lines(const std::string& typed, std::string& prompt) {
  // A paste may hold several lines (the editor takes them in as one): each
  // runs in turn and is remembered as if typed, the later ones shown after
  // a prompt of their own so that each output follows its line.
  bool first = true;
  for (std::string_view rest = typed; first || !rest.empty(); first = false) {
    const auto end = rest.find_first_of("\r\n");
    const std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() && !first) continue;
    if (!first) say(compute_prompt(false) + line + "\n");
    m_editor->remember(line);
    if (handle(line) == Outcome::exit) return Outcome::exit;
    prompt = compute_prompt(true);
  }
  return Outcome::next;
}

int Shell::run_piped() {
  say("\n" + term::styles().hint("  Interactive mode. Type 'help' for commands, 'exit' to quit.") + "\n\n");
  while (auto line = read_stdin_line()) {
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    if (handle(*line) == Outcome::exit) return 0;
  }
  say("\n" + term::styles().hint("  Bye!") + "\n");
  return 0;
}

void Shell::install_log_sink() {
  // While a line is edited, log lines wait for the shell's thread, which
  // prints them above the prompt; while a command runs, the screen is the
  // command's and they go straight out.
  m_log_queue.reset();
  m_log_queue.emplace(log(), [this](std::string_view text) {
    std::unique_lock lock(m_mutex);
    if (!m_reading) {
      lock.unlock();
      write_stderr(text);
      return;
    }
    m_events.push_back({Event::Kind::log, std::string(text)});
    lock.unlock();
    m_wake.notify();
  });
  m_log_sink_changes = log().sink_changes();
}

void Shell::start_threads(const std::string& prompt) {
  if (m_services.watch_tabs) {
    m_tab_watch = m_services.watch_tabs([this] {
      {
        std::lock_guard lock(m_mutex);
        m_tabs_changed = true;
      }
      m_stop_cv.notify_all();
    });
  }
  m_refresher = std::thread([this, prompt] { refresh_prompt_loop(prompt); });
  m_signals = std::thread([this] { watch_signals(); });
}

Shell::Outcome Shell::handle(const std::string& typed) {
  const std::string line(base::text::trim(typed));
  if (line.empty()) return Outcome::next;
  // The built-ins match the whole line in any letter case: "EXIT" leaves the shell, while "exit
  // now" goes on to the command tree. The words are split from the original line, so arguments
  // keep their case.
  const std::string word = base::text::to_lower(line);
  if (word == "exit" || word == "quit") {
    say(term::styles().hint("  Bye!") + "\n");
    return Outcome::exit;
  }
  if (word == "clear") {
    say("\x1b[2J\x1b[H");
    return Outcome::next;
  }
  if (word == "logo") {
    m_services.show_banner();
    return Outcome::next;
  }
  if (word == "help") {
    say(help_listing(*m_services.root));
    return Outcome::next;
  }
  const auto words = split_args(line);
  if (starts_command(words, "mcp")) {
    say(term::styles().warning("  MCP server is already running") + "\n");
    return Outcome::next;
  }
  run_words(words);
  // Done whatever the command's result, so the next prompt looks the names up afresh.
  if (starts_command(words, "use") || starts_command(words, "context")) m_names.clear();
  return Outcome::next;
}

void Shell::run_words(const cli::Words& words) {
  m_interrupt.reset();
  {
    std::lock_guard lock(m_mutex);
    m_running_command = true;
  }
  const bool verbose = log().verbose();
  // Whatever a command does, the shell and the hub behind it go on.
  try {
    // The command's own log lines keep their place among its output.
    const base::ThreadLogSink in_step(write_stderr);
    (void)m_services.run_command(words);
  } catch (const std::exception& e) {
    say(term::styles().error(std::string("  Internal error: ") + e.what()) + "\n");
  } catch (...) {
    say(term::styles().error("  Internal error: unknown exception") + "\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Nor does a command leave the log elsewhere than above the prompt, or
  // with its own --verbose.
  log().set_verbose(verbose);
  if (log().sink_changes() != m_log_sink_changes) install_log_sink();
  std::lock_guard lock(m_mutex);
  m_running_command = false;
}

std::string Shell::compute_prompt(bool for_line_editor, bool look_up) {
  const std::string label = prompt_label(m_services.load_context(), m_names, look_up);
  return render_prompt(label, m_services.any_tab_connected(), for_line_editor);
}

void Shell::post(Event event) {
  {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
  }
  m_wake.notify();
}

void Shell::drain_wake_pipe() const { m_wake.drain(); }

void Shell::drain_events() {
  std::deque<Event> events;
  {
    std::lock_guard lock(m_mutex);
    events.swap(m_events);
  }
  std::string logs;
  for (auto& event : events) {
    switch (event.kind) {
      case Event::Kind::log:
        logs += event.text;
        break;
      case Event::Kind::prompt:
        if (m_editor->editing()) m_editor->set_prompt(event.text);
        break;
      case Event::Kind::interrupt:
        m_editor->interrupt();
        break;
      case Event::Kind::resize:
        m_editor->resize();
        break;
      case Event::Kind::suspend:
        suspend_editing();
        break;
      case Event::Kind::resume:
        // The continue after our own stop: suspend_editing has done it all.
        if (std::exchange(m_stopped_self, false)) break;
        // Stopped by someone else: whoever had the terminal meanwhile left
        // it in its own mode and the screen holds their lines.
        m_editor->resume();
        m_editor->redraw();
        break;
    }
  }
  // Many lines at once are printed in one go, with one redraw.
  if (!logs.empty()) {
    std::fflush(stdout);
    m_editor->print_above(logs);
  }
}

int Shell::next_search_key() {
  for (;;) {
    const int ready = base::platform::wait_readable(k_stdin, m_wake);
    if (ready < 0) return -1;
    if (ready == 0) {
      return base::platform::read_byte(k_stdin);
    }
    drain_wake_pipe();
    // An interrupt or Ctrl-Z ends the search (and is then handled as
    // usual); log lines, prompts and a new size wait until it is over.
    std::lock_guard lock(m_mutex);
    for (const auto& event : m_events)
      if (event.kind == Event::Kind::interrupt || event.kind == Event::Kind::suspend) return -1;
  }
}

void Shell::refresh_prompt_loop(std::string remembered) {
  // The colour follows the tabs by their events; only names still waiting
  // for a look-up are asked for again, every refresh period.
  bool polling = true;
  for (;;) {
    bool tabs_changed = false;
    {
      std::unique_lock lock(m_mutex);
      const auto woken = [this] { return m_stopping || m_tabs_changed; };
      if (polling) {
        m_stop_cv.wait_for(lock, m_settings.prompt_refresh, woken);
      } else {
        m_stop_cv.wait(lock, woken);
      }
      if (m_stopping) return;
      tabs_changed = std::exchange(m_tabs_changed, false);
    }
    if (tabs_changed) {
      // The new colour at once, with the names known so far (and whatever a
      // command has shown since); the look-ups below may take a while.
      remembered = compute_prompt(true, false);
      post({Event::Kind::prompt, remembered});
    }
    const cli::CliContext context = m_services.load_context();
    // A collection is only looked up (and shown) under a stored workspace.
    const bool pending = m_names.pending("workspace", context.workspace) ||
                         (!context.workspace.empty() && m_names.pending("collection", context.collection));
    const bool connected = m_services.any_tab_connected();
    const std::string prompt = compute_prompt(true);
    if (prompt != remembered) post({Event::Kind::prompt, prompt});
    remembered = prompt;
    if (!m_tab_watch) {
      if (!pending && connected) return;
      continue;
    }
    // Without a tab no name can be found; its arrival wakes the loop.
    polling = pending && connected;
  }
}

void Shell::suspend_editing() {
  m_editor->suspend();
  restore_terminal();
  base::platform::stop_process();
  // Continued, below the job control shell's lines, or never stopped
  // because none could continue it: editing goes on, on the line where the
  // cursor is (at its start either way).
  m_stopped_self = true;
  m_editor->resume();
  m_editor->redraw();
}

void Shell::watch_signals() {
  using base::platform::ShellSignal;
  for (;;) {
    const int byte = m_signal_pipe.read_byte();
    if (byte <= 0) return;
    const auto signal = static_cast<ShellSignal>(byte);
    if (signal == ShellSignal::terminate || signal == ShellSignal::hang_up) {
      restore_terminal();
      base::platform::die_of(signal);
    }
    std::unique_lock lock(m_mutex);
    const bool reading = m_reading;
    const bool running = m_running_command;
    lock.unlock();
    switch (signal) {
      case ShellSignal::interrupt:
        if (running) m_interrupt.raise();
        if (!running && reading) post({Event::Kind::interrupt, {}});
        break;
      case ShellSignal::suspend:
        // Only the shell's thread may take the terminal from the editor; a
        // command runs with the terminal in its normal mode already.
        if (reading) {
          post({Event::Kind::suspend, {}});
        } else {
          restore_terminal();
          base::platform::stop_process();
        }
        break;
      case ShellSignal::resume:
        if (reading) post({Event::Kind::resume, {}});
        break;
      case ShellSignal::resize:
        // Also while a command runs: the next prompt is drawn for the new size.
        post({Event::Kind::resize, {}});
        break;
      default:
        break;
    }
  }
}

}  // namespace nuvrel::shell
