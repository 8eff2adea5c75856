#pragma once

#include "base/platform.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvrel::term {

/// What the terminal on standard output can show.
enum class ColorProfile { plain, ansi16, ansi256, truecolor };

/// Plain when standard output is not a terminal or NO_COLOR is set;
/// otherwise from COLORTERM / TERM.
ColorProfile detect_color_profile();

/// The decision behind detect_color_profile, from its inputs (null for an
/// unset variable): plain when standard output takes no escape sequences,
/// with a non-empty NO_COLOR or with TERM=dumb; 24-bit when COLORTERM is
/// truecolor or 24bit, or when COLORTERM is unset on a console known to draw
/// them; 256 colours when TERM names a 256color terminal; 16 otherwise.
ColorProfile color_profile_for(base::platform::TerminalColours stdout_colours, const char* no_color,
                               const char* colorterm, const char* term);

/// The SGR parameters ("1;38;2;93;228;199") that select `rgb` (and bold) in
/// `profile`, mapped to the nearest palette colour where the profile has no
/// 24-bit colours; empty for plain.
std::string sgr_parameters(ColorProfile profile, std::uint32_t rgb, bool bold);

class Styles;

/// A foreground colour (24-bit) and an optional bold, rendered through the
/// profile of the Styles it belongs to.
class Style {
 public:
  Style(const Styles& owner, std::uint32_t rgb, bool bold) : m_owner(&owner), m_rgb(rgb), m_bold(bold) {}
  /// The text wrapped in the escape sequences the profile allows (none when plain).
  std::string operator()(std::string_view text) const;

 private:
  const Styles* m_owner;
  std::uint32_t m_rgb;
  bool m_bold;
};

/// The twelve named styles of the program; one process-wide instance.
class Styles {
 public:
  explicit Styles(ColorProfile profile);
  Styles(const Styles&) = delete;
  Styles& operator=(const Styles&) = delete;

  ColorProfile profile() const { return m_profile.load(std::memory_order_relaxed); }
  /// --no-color switches to plain.
  void set_profile(ColorProfile p) { m_profile.store(p, std::memory_order_relaxed); }

  Style logo{*this, 0x5de4c7, true};
  Style version{*this, 0x6e7681, false};
  Style label{*this, 0x6e7681, false};
  Style value{*this, 0xe6edf3, false};
  Style success{*this, 0x3fb950, false};
  Style error{*this, 0xf85149, false};
  Style warning{*this, 0xd29922, false};
  Style heading{*this, 0x5de4c7, true};
  Style dim{*this, 0x6e7681, false};
  Style bold{*this, 0xe6edf3, true};
  Style hint{*this, 0x6e7681, false};
  Style accent{*this, 0xa5d6ff, false};

 private:
  // Read by hub tasks (banner, shell prompt) while the main task may switch it.
  std::atomic<ColorProfile> m_profile;
};

/// The process's styles (profile detected on first use).
Styles& styles();

}  // namespace nuvrel::term
