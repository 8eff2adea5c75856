#pragma once

#include "shell/history.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::base {
struct Readline;
}

namespace nuvrel::shell {

/// What one read of the editor produced.
struct LineEvent {
  /// End of input (Ctrl-D on an empty line).
  bool end = false;
  std::string line;
};

/// GNU readline's callback interface, for the shell's thread only: the one
/// place that calls readline. The shell polls standard input itself and
/// feeds the editor when a key is waiting, so that it can redraw the prompt
/// and print log lines above it between keys.
class LineEditor {
 public:
  /// The candidates for the word being typed after the line's start.
  using Completer = std::function<std::vector<std::string>(std::string_view before, std::string_view prefix)>;
  /// The next key for the history search; -1 ends the search (interrupted).
  using KeySource = std::function<int()>;

  /// One editor per process (readline's state is global), on the library
  /// that base::readline_library() loaded.
  LineEditor(const base::Readline& readline, History& history, Completer completer, KeySource keys, std::FILE* out);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  /// Prepares the terminal and shows `prompt` with an empty line.
  void begin_line(const std::string& prompt);
  /// Reads the keys waiting on standard input; a line or the end of input
  /// once one is complete (the terminal is then back in its normal mode).
  std::optional<LineEvent> feed();
  /// Whether a line is being edited (between begin_line and its end).
  bool editing() const { return m_editing; }

  /// Shows `prompt` instead, keeping the typed text; the line is drawn
  /// again only when the prompt differs from the one shown.
  void set_prompt(const std::string& prompt);
  /// Prints `text` (whole lines) above the line being edited and draws the
  /// prompt and the typed text again below it.
  void print_above(std::string_view text);
  /// Ctrl-C: shows "^C", drops the typed text and starts a fresh line.
  void interrupt();
  /// Ends editing and puts the terminal back as it was.
  void end_line();
  /// After the end of input: writes `word` on the prompt's line, after the
  /// prompt (as "^C" is), and ends that line.
  void show_end_of_input(std::string_view word);

  /// The terminal's size changed: measure it again and, while a line is
  /// edited, draw it again for the new width.
  void resize();
  /// Ctrl-Z: puts the terminal in its normal mode for whoever takes it over
  /// while this process is stopped. The typed text is kept.
  void suspend();
  /// After suspend(), or after the process was continued: the editor's
  /// terminal mode again (a job control shell may have changed it).
  void resume();
  /// Draws the prompt and the typed text again from the start of the line
  /// the cursor is on (it must be there), as after the screen was another
  /// program's.
  void redraw();

  /// Adds a line to the history (the file's and the editor's).
  void remember(const std::string& line);

 private:
  static void on_line(char* line);
  static char** on_complete(const char* text, int start, int end);
  static char* next_match(const char* text, int state);
  static int on_search(int count, int key);
  void search_history();
  /// The prompt as the screen shows it (styles kept, editor markers out).
  std::string visible_prompt() const;
  /// The whole UTF-8 character that starts with `key`, reading the rest of
  /// it from the key source; empty for bytes that are not valid UTF-8, none
  /// when the search was interrupted.
  std::optional<std::string> read_character(int key);

  const base::Readline& m_rl;
  History& m_history;
  Completer m_completer;
  KeySource m_keys;
  std::FILE* m_out;
  bool m_editing = false;
  std::string m_prompt;
  std::optional<LineEvent> m_event;
  std::vector<std::string> m_matches;
};

}  // namespace nuvrel::shell
