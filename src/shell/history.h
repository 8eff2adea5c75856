#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::shell {

/// <user configuration directory>/nuvrel/history, or empty when that
/// directory cannot be determined (the shell then keeps no history file).
std::string history_path();

/// Whether a typed line may be written to the history: a line that carries
/// a password (`--password`, in any of its spellings) is not, since the file
/// would keep it in the clear.
bool may_keep(std::string_view line);

/// The lines typed in the shell, newest last, kept in a file of its own
/// (mode 0600, the newest `limit` lines, one per line).
class History {
 public:
  /// `path` empty: a history for this process only.
  History(std::string path, std::size_t limit);

  /// Creates the file's folder (0755, failures ignored) and reads the file;
  /// a missing or unreadable file is an empty history.
  void load();

  /// Appends `line` unless it may not be kept or repeats the newest line,
  /// and rewrites the file. Returns whether it was added.
  bool add(std::string_view line);

  const std::vector<std::string>& lines() const { return m_lines; }

  /// The index of the newest line before `before` that holds `query`
  /// without regard to case; lines().size() as `before` searches them all.
  /// Nothing found, or an empty query: npos.
  std::size_t search_back(std::string_view query, std::size_t before) const;

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  void save() const;

  std::string m_path;
  std::size_t m_limit;
  std::vector<std::string> m_lines;
};

}  // namespace nuvrel::shell
