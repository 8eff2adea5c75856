#include "shell/line_editor.h"

#include <cstdlib>
#include <cstring>

#include <utility>

// Without these readline declares rl_message() without its parameters.
#define USE_VARARGS
#define PREFER_STDARG
#include <readline/history.h>
#include <readline/readline.h>

namespace nuvrel::shell {

namespace {

LineEditor* g_editor = nullptr;

constexpr int k_ctrl_g = 7;
constexpr int k_backspace = 8;
constexpr int k_ctrl_r = 18;
constexpr int k_delete = 127;

/// Drops the last UTF-8 character of `s`.
void pop_character(std::string& s) {
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) return;
  }
}

}  // namespace

LineEditor::LineEditor(History& history, Completer completer, KeySource keys, std::FILE* out)
    : m_history(history), m_completer(std::move(completer)), m_keys(std::move(keys)), m_out(out) {
  g_editor = this;
  rl_readline_name = "nuvrel";
  rl_instream = stdin;
  rl_outstream = m_out;
  // Signals are the shell's: it turns them into events on its own thread.
  rl_catch_signals = 0;
  rl_change_environment = 0;
  rl_attempted_completion_function = on_complete;
  // Readline 8.2 cannot search the history without regard to case.
  rl_bind_keyseq("\\C-r", on_search);
  using_history();
  for (const auto& line : m_history.lines()) add_history(line.c_str());
}

LineEditor::~LineEditor() {
  end_line();
  g_editor = nullptr;
}

void LineEditor::begin_line(const std::string& prompt) {
  m_event.reset();
  m_editing = true;
  rl_callback_handler_install(prompt.c_str(), on_line);
}

std::optional<LineEvent> LineEditor::feed() {
  if (!m_editing) return std::nullopt;
  // A key pushed back by the history search waits inside readline, not on
  // standard input: it is handled here, before the next poll.
  do {
    rl_callback_read_char();
  } while (m_editing && !m_event && RL_ISSTATE(RL_STATE_INPUTPENDING));
  return std::exchange(m_event, std::nullopt);
}

void LineEditor::on_line(char* line) {
  LineEditor& self = *g_editor;
  self.m_event = line ? LineEvent{false, line} : LineEvent{true, ""};
  std::free(line);
  // Removing the handler here leaves the terminal in its normal mode and
  // shows no new prompt until the line has been dealt with.
  rl_callback_handler_remove();
  self.m_editing = false;
}

void LineEditor::set_prompt(const std::string& prompt) {
  rl_set_prompt(prompt.c_str());
  if (m_editing) rl_forced_update_display();
}

void LineEditor::print_above(std::string_view text) {
  if (!m_editing) {
    std::fwrite(text.data(), 1, text.size(), m_out);
    std::fflush(m_out);
    return;
  }
  rl_clear_visible_line();
  std::fwrite(text.data(), 1, text.size(), m_out);
  std::fflush(m_out);
  rl_on_new_line();
  rl_redisplay();
}

void LineEditor::interrupt() {
  if (!m_editing) return;
  rl_point = rl_end;
  rl_redisplay();
  std::fputs("^C\n", m_out);
  rl_callback_sigcleanup();
  rl_replace_line("", 1);
  using_history();
  rl_on_new_line();
  rl_redisplay();
}

void LineEditor::end_line() {
  if (!m_editing) return;
  rl_callback_handler_remove();
  m_editing = false;
}

void LineEditor::remember(const std::string& line) {
  if (m_history.add(line)) add_history(line.c_str());
}

char** LineEditor::on_complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // never fall back to file names
  LineEditor& self = *g_editor;
  self.m_matches = self.m_completer(std::string_view(rl_line_buffer, static_cast<std::size_t>(start)), text);
  if (self.m_matches.empty()) return nullptr;
  return rl_completion_matches(text, next_match);
}

char* LineEditor::next_match(const char*, int state) {
  auto& matches = g_editor->m_matches;
  const auto i = static_cast<std::size_t>(state);
  return i < matches.size() ? strdup(matches[i].c_str()) : nullptr;
}

int LineEditor::on_search(int, int) {
  g_editor->search_history();
  return 0;
}

/// A reverse incremental search that ignores case: each key typed extends
/// the query, Ctrl-R goes to the next older match, Backspace shortens the
/// query, Enter runs the line found, Ctrl-G or an interrupt gives up, and
/// any other key keeps the line found and is then handled as usual.
void LineEditor::search_history() {
  const std::string original(rl_line_buffer, static_cast<std::size_t>(rl_end));
  const int original_point = rl_point;
  const auto& lines = m_history.lines();
  std::string query;
  std::size_t found = History::npos;
  bool failed = false;

  rl_save_prompt();
  for (;;) {
    const std::string shown = found == History::npos ? (query.empty() ? original : std::string()) : lines[found];
    rl_message("(%sreverse-i-search)`%s': ", failed ? "failing " : "", query.c_str());
    rl_replace_line(shown.c_str(), 0);
    rl_point = rl_end;
    rl_redisplay();

    const int key = m_keys();
    if (key < 0 || key == k_ctrl_g) {
      rl_replace_line(original.c_str(), 0);
      rl_point = original_point;
      break;
    }
    if (key == k_ctrl_r || key == k_delete || key == k_backspace || key >= 32) {
      std::size_t from = lines.size();
      if (key == k_ctrl_r) {
        from = found == History::npos ? lines.size() : found;
      } else if (key == k_delete || key == k_backspace) {
        pop_character(query);
      } else {
        query += static_cast<char>(key);
        if (found != History::npos) from = found + 1;
      }
      const std::size_t next = m_history.search_back(query, from);
      failed = next == History::npos && !query.empty();
      if (!failed) found = next;
      continue;
    }
    // Enter runs what was found; any other key edits it.
    if (key == '\r' || key == '\n') {
      rl_restore_prompt();
      rl_clear_message();
      rl_newline(1, key);
      return;
    }
    rl_execute_next(key);
    break;
  }
  rl_restore_prompt();
  rl_clear_message();
}

}  // namespace nuvrel::shell
