#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace nuvrel::shell {

/// The shell's timings and limits; tests shorten them.
struct ShellSettings {
  /// How often the prompt refresher looks at the tabs and the names.
  std::chrono::milliseconds prompt_refresh = std::chrono::seconds(5);
  /// How long one name look-up for the prompt may take before the prompt
  /// shows the stored value instead.
  std::chrono::milliseconds name_lookup_timeout = std::chrono::seconds(2);
  /// Most lines the history file keeps (the newest).
  std::size_t history_limit = 1000;
  /// The line editor's shared library; empty for the one this program was
  /// built against. Tests name a missing one to see the shell fall back.
  std::string readline_library;
};

}  // namespace nuvrel::shell
