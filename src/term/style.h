#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuvrel::term {

/// What the terminal on standard output can show.
enum class ColorProfile { plain, ansi16, ansi256, truecolor };

/// Plain when standard output is not a terminal or NO_COLOR is set;
/// otherwise from COLORTERM / TERM.
ColorProfile detect_color_profile();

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

  ColorProfile profile() const { return m_profile; }
  /// --no-color switches to plain.
  void set_profile(ColorProfile p) { m_profile = p; }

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
  ColorProfile m_profile;
};

/// The process's styles (profile detected on first use).
Styles& styles();

}  // namespace nuvrel::term
