/*
 * Keeps the shell's typed lines in memory and mirrors them to a text file, one line each. load()
 * has to run before the first add(), since add() rewrites the whole file from memory and would
 * otherwise replace the stored lines. Lines that may_keep() refuses enter neither the memory nor
 * the file.
 */
#include "shell/history.h"

#include "base/files.h"
#include "base/platform.h"
#include "base/text.h"
#include "shell/split_args.h"

#include <algorithm>

namespace nuvrel::shell {

std::string history_path() {
  auto dir = base::platform::user_config_dir();
  return dir ? base::files::join(*dir, "nuvrel/history") : std::string();
}

bool may_keep(std::string_view line) {
  const auto words = split_args(line);
  return std::ranges::none_of(words, [](const std::string& word) {
    // Whole words are compared, so "--password x" and "--password=x" are refused while
    // "--passwords" is kept.
    return word == "--password" || word.starts_with("--password=");
  });
}

History::History(std::string path, std::size_t limit) : m_path(std::move(path)), m_limit(limit) {}

void History::load() {
  if (m_path.empty()) return;
  (void)base::files::make_dirs(base::files::parent_of(m_path), 0755);
  auto text = base::files::read_file(m_path);
  if (!text) return;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // Without a final newline `end` is npos and substr takes the whole rest, so an unterminated
    // last line is still read.
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) m_lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Drops from the front: 1003 lines with a limit of 1000 lose the first 3.
  if (m_lines.size() > m_limit) m_lines.erase(m_lines.begin(), m_lines.end() - static_cast<std::ptrdiff_t>(m_limit));
}

bool History::add(std::string_view line) {
  if (line.empty() || !may_keep(line)) return false;
  if (!m_lines.empty() && m_lines.back() == line) return false;
  m_lines.emplace_back(line);
  if (m_lines.size() > m_limit) m_lines.erase(m_lines.begin());
  save();
  return true;
}

std::size_t History::search_back(std::string_view query, std::size_t before) const {
  if (query.empty()) return npos;
  const std::string needle = base::text::simple_fold(query);
  // The test comes before the decrement, so `before` itself is excluded and 0 ends the loop
  // without wrapping: 3 visits 2, 1, 0.
  for (std::size_t i = std::min(before, m_lines.size()); i-- > 0;) {
    if (base::text::simple_fold(m_lines[i]).find(needle) != std::string::npos) return i;
  }
  return npos;
}

void History::save() const {
  if (m_path.empty()) return;
  std::string text;
  for (const auto& line : m_lines) text += line + "\n";
  // A history that cannot be written only costs the next session its lines.
  (void)base::files::write_file_atomic(m_path, text, 0600);
}

}  // namespace nuvrel::shell
