#include "shell/line_editor.h"

#include "base/readline_loader.h"
#include "base/text.h"

#include <cstdlib>
#include <cstring>

#include <utility>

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

/// How many continuation bytes follow the lead byte `key` of a UTF-8
/// character; -1 for a byte that starts none.
int continuation_bytes(int key) {
  if (key >= 0xC2 && key <= 0xDF) return 1;
  if (key >= 0xE0 && key <= 0xEF) return 2;
  if (key >= 0xF0 && key <= 0xF4) return 3;
  return -1;
}

}  // namespace

LineEditor::LineEditor(const base::Readline& readline, History& history, Completer completer, KeySource keys,
                       std::FILE* out)
    : m_rl(readline), m_history(history), m_completer(std::move(completer)), m_keys(std::move(keys)), m_out(out) {
  g_editor = this;
  *m_rl.readline_name = "nuvrel";
  *m_rl.instream = stdin;
  *m_rl.outstream = m_out;
  // Signals are the shell's: it turns them into events on its own thread.
  *m_rl.catch_signals = 0;
  // Caught by readline, a new size would only be applied at the next key,
  // after log lines had been printed for the old width.
  *m_rl.catch_sigwinch = 0;
  *m_rl.change_environment = 0;
  *m_rl.attempted_completion_function = on_complete;
  // Readline 8.2 cannot search the history without regard to case.
  m_rl.bind_keyseq("\\C-r", on_search);
  m_rl.using_history();
  for (const auto& line : m_history.lines()) m_rl.add_history(line.c_str());
}

LineEditor::~LineEditor() {
  end_line();
  g_editor = nullptr;
}

void LineEditor::begin_line(const std::string& prompt) {
  m_event.reset();
  m_editing = true;
  m_prompt = prompt;
  m_rl.callback_handler_install(prompt.c_str(), on_line);
}

std::optional<LineEvent> LineEditor::feed() {
  if (!m_editing) return std::nullopt;
  // A key pushed back by the history search waits inside readline, not on
  // standard input: it is handled here, before the next poll.
  do {
    m_rl.callback_read_char();
  } while (m_editing && !m_event && (*m_rl.readline_state & RL_STATE_INPUTPENDING) != 0);
  return std::exchange(m_event, std::nullopt);
}

void LineEditor::on_line(char* line) {
  LineEditor& self = *g_editor;
  self.m_event = line ? LineEvent{false, line} : LineEvent{true, ""};
  std::free(line);
  // Removing the handler here leaves the terminal in its normal mode and
  // shows no new prompt until the line has been dealt with.
  self.m_rl.callback_handler_remove();
  self.m_editing = false;
}

void LineEditor::set_prompt(const std::string& prompt) {
  if (prompt == m_prompt) return;
  m_prompt = prompt;
  m_rl.set_prompt(prompt.c_str());
  if (!m_editing) return;
  // Readline's forced redisplay assumes the cursor at the start of a line;
  // it is after the typed text, so the line is cleared first.
  m_rl.clear_visible_line();
  m_rl.on_new_line();
  m_rl.redisplay();
}

void LineEditor::print_above(std::string_view text) {
  if (!m_editing) {
    std::fwrite(text.data(), 1, text.size(), m_out);
    std::fflush(m_out);
    return;
  }
  m_rl.clear_visible_line();
  std::fwrite(text.data(), 1, text.size(), m_out);
  std::fflush(m_out);
  m_rl.on_new_line();
  m_rl.redisplay();
}

void LineEditor::interrupt() {
  if (!m_editing) return;
  *m_rl.point = *m_rl.end;
  m_rl.redisplay();
  std::fputs("^C\n", m_out);
  m_rl.callback_sigcleanup();
  m_rl.replace_line("", 1);
  m_rl.using_history();
  m_rl.on_new_line();
  m_rl.redisplay();
}

void LineEditor::end_line() {
  if (!m_editing) return;
  m_rl.callback_handler_remove();
  m_editing = false;
}

void LineEditor::resize() {
  if (m_editing) {
    m_rl.resize_terminal();
  } else {
    m_rl.reset_screen_size();
  }
}

void LineEditor::suspend() {
  if (m_editing) m_rl.cleanup_after_signal();
}

void LineEditor::resume() {
  if (!m_editing) return;
  // Out of the mode first, so that the normal mode saved for the next way
  // out is the one the terminal has now.
  m_rl.cleanup_after_signal();
  m_rl.reset_after_signal();
}

void LineEditor::redraw() {
  if (!m_editing) return;
  m_rl.on_new_line();
  m_rl.redisplay();
}

void LineEditor::show_end_of_input(std::string_view word) {
  // Leaving bracketed-paste mode at the end of input, readline has already
  // moved to the next line: back to the end of the (empty) prompt line.
  const char* paste = m_rl.variable_value("enable-bracketed-paste");
  if (paste && std::strcmp(paste, "on") == 0) {
    std::fputs("\x1b[A\r", m_out);
    if (const std::size_t width = base::text::display_width(visible_prompt()); width > 0)
      std::fprintf(m_out, "\x1b[%zuC", width);
  }
  std::fwrite(word.data(), 1, word.size(), m_out);
  std::fputc('\n', m_out);
  std::fflush(m_out);
}

std::string LineEditor::visible_prompt() const {
  std::string out;
  for (const char c : m_prompt)
    if (c != '\001' && c != '\002') out += c;
  return out;
}

void LineEditor::remember(const std::string& line) {
  if (m_history.add(line)) m_rl.add_history(line.c_str());
}

char** LineEditor::on_complete(const char* text, int start, int) {
  LineEditor& self = *g_editor;
  *self.m_rl.attempted_completion_over = 1;  // never fall back to file names
  self.m_matches = self.m_completer(std::string_view(*self.m_rl.line_buffer, static_cast<std::size_t>(start)), text);
  if (self.m_matches.empty()) return nullptr;
  return self.m_rl.completion_matches(text, next_match);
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

std::optional<std::string> LineEditor::read_character(int key) {
  std::string character(1, static_cast<char>(key));
  if (key < 0x80) return character;
  const int more = continuation_bytes(key);
  if (more < 0) return std::string();
  for (int i = 0; i < more; ++i) {
    const int next = m_keys();
    if (next < 0) return std::nullopt;
    // Not valid UTF-8: what came of it is dropped.
    if ((next & 0xC0) != 0x80) return std::string();
    character += static_cast<char>(next);
  }
  return character;
}

/// A reverse incremental search that ignores case: each key typed extends
/// the query, Ctrl-R goes to the next older match, Backspace shortens the
/// query, Enter runs the line found, Ctrl-G or an interrupt gives up, and
/// any other key keeps the line found and is then handled as usual.
void LineEditor::search_history() {
  const std::string original(*m_rl.line_buffer, static_cast<std::size_t>(*m_rl.end));
  const int original_point = *m_rl.point;
  const auto& lines = m_history.lines();
  std::string query;
  std::size_t found = History::npos;
  bool failed = false;

  m_rl.save_prompt();
  for (;;) {
    const std::string shown = found == History::npos ? (query.empty() ? original : std::string()) : lines[found];
    m_rl.message("(%sreverse-i-search)`%s': ", failed ? "failing " : "", query.c_str());
    m_rl.replace_line(shown.c_str(), 0);
    *m_rl.point = *m_rl.end;
    m_rl.redisplay();

    const int key = m_keys();
    if (key < 0 || key == k_ctrl_g) {
      m_rl.replace_line(original.c_str(), 0);
      *m_rl.point = original_point;
      break;
    }
    if (key == k_ctrl_r || key == k_delete || key == k_backspace || key >= 32) {
      std::size_t from = lines.size();
      if (key == k_ctrl_r) {
        from = found == History::npos ? lines.size() : found;
      } else if (key == k_delete || key == k_backspace) {
        pop_character(query);
      } else {
        // The query grows by whole characters: drawn after a character's
        // first byte, the search line would show half of it and throw the
        // editor's idea of the line's width off for the rest of the line.
        const auto character = read_character(key);
        if (!character) {
          m_rl.replace_line(original.c_str(), 0);
          *m_rl.point = original_point;
          break;
        }
        if (character->empty()) continue;
        query += *character;
        if (found != History::npos) from = found + 1;
      }
      const std::size_t next = m_history.search_back(query, from);
      failed = next == History::npos && !query.empty();
      if (!failed) found = next;
      continue;
    }
    // Enter runs what was found; any other key edits it.
    if (key == '\r' || key == '\n') {
      m_rl.restore_prompt();
      m_rl.clear_message();
      m_rl.newline(1, key);
      return;
    }
    m_rl.execute_next(key);
    break;
  }
  m_rl.restore_prompt();
  m_rl.clear_message();
}

}  // namespace nuvrel::shell
