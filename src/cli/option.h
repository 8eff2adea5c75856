#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nuvrel::cli {

/// One command-line option bound to a variable of the caller. The value the
/// variable holds when the option is declared is its default: every run of
/// the command tree starts by putting it back, so a command line typed in the
/// shell never inherits the options of the line before.
class Option {
 public:
  /// What an option's value names, for shell completion: free text (a GUID,
  /// a name, a number) offers nothing, a path offers the file system.
  enum class ValueKind { text, file, directory };

  using Target = std::variant<bool*, std::int64_t*, std::string*, std::vector<std::string>*>;

  /// `names` is "-p,--port" or "--json": an optional one-letter short name
  /// and a long name, which every option has.
  Option(std::string_view names, Target target, std::string help);

  /// Accepted by every subcommand as well, and listed under "Global Flags"
  /// in their help. Without it the option belongs to its own command only.
  Option& persistent();
  /// The word shown after the names in help ("--allowed-origin origin").
  Option& value_name(std::string name);
  /// Marks the value as a path, so that shell completion offers files or
  /// directories after the option.
  Option& value_kind(ValueKind kind);
  /// Refuses an integer value outside [min, max] when the command line is
  /// parsed, before the command runs.
  Option& range(std::int64_t min, std::int64_t max);

  const std::string& long_name() const { return m_long; }
  const std::string& short_name() const { return m_short; }
  const std::string& help() const { return m_help; }
  bool is_persistent() const { return m_persistent; }
  ValueKind kind_of_value() const { return m_value_kind; }
  bool is_flag() const { return std::holds_alternative<bool*>(m_target); }
  bool is_repeatable() const { return std::holds_alternative<std::vector<std::string>*>(m_target); }
  bool binds_same_variable(const Option& other) const { return m_target == other.m_target; }

  /// "-p, --port" or "--json", as messages name the option.
  std::string display_names() const;
  /// "int", "string", "strings" or the value name; empty for a flag.
  std::string value_label() const;
  /// " (default 13100)", or empty when the default is the type's zero value.
  std::string default_note() const;

  /// Puts the bound variable back to the default.
  void reset();
  /// Makes the variable's current value what later runs start from. Help
  /// still shows the declared default: it documents the option, and the
  /// separate process a reader would start gets that one.
  void keep_current_as_default();
  /// Stores the values given on the command line, in order (the last one
  /// wins, except for a repeatable option, which keeps them all). Fails with
  /// the message shown after "Error: ".
  base::Status assign(const std::vector<std::string>& given) const;

 private:
  using Value = std::variant<bool, std::int64_t, std::string, std::vector<std::string>>;

  std::string m_short;
  std::string m_long;
  std::string m_help;
  std::string m_value_name;
  bool m_persistent = false;
  ValueKind m_value_kind = ValueKind::text;
  std::int64_t m_min = INT64_MIN;
  std::int64_t m_max = INT64_MAX;
  Target m_target;
  /// As declared, for help.
  Value m_default;
  /// What each run starts from: the declared default unless kept.
  Value m_start;
};

}  // namespace nuvrel::cli
