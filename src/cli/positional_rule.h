#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace nuvrel::cli {

/// How many positional words a command accepts. Each rule has the message a
/// user sees after "Error: " when the words do not fit it.
class PositionalRule {
 public:
  /// Extra words are accepted and ignored.
  static PositionalRule any() { return {Kind::any, 0, 0}; }
  /// No words at all: a word is reported as "unknown command %q for %q" with
  /// suggestions, since it most likely misspells a subcommand.
  static PositionalRule none() { return {Kind::none, 0, 0}; }
  static PositionalRule exactly(int n) { return {Kind::exactly, n, n}; }
  static PositionalRule at_least(int n) { return {Kind::at_least, n, 0}; }
  static PositionalRule at_most(int n) { return {Kind::at_most, 0, n}; }
  static PositionalRule between(int low, int high) { return {Kind::between, low, high}; }

  /// Whether every word is an unknown command (the rule `none`).
  bool rejects_words() const { return m_kind == Kind::none; }

  /// The failure message for `count` words, or nothing when they fit. The
  /// rule `none` is left to the caller, whose message needs the word itself.
  std::optional<std::string> check(std::size_t count) const;

 private:
  enum class Kind { any, none, exactly, at_least, at_most, between };
  PositionalRule(Kind kind, int low, int high) : m_kind(kind), m_low(low), m_high(high) {}

  Kind m_kind;
  int m_low;
  int m_high;
};

}  // namespace nuvrel::cli
