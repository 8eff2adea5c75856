/*
 * Works out how much colour standard output can show and wraps text in matching SGR escape
 * sequences. The terminal's abilities and three environment variables are reduced to one profile,
 * which the shared Styles object is created with. When a Style is applied to text, it asks its
 * owner for that profile and has its 24-bit colour turned into parameters. Truecolor passes the
 * colour on as it is, while the two palette profiles search for the nearest entry in Lab space,
 * using a table built on first use.
 */
#include "term/style.h"

#include "base/platform.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nuvrel::term {

namespace {

// Here l is lightness, a runs from green to red and b from blue to yellow.
struct Lab {
  double l, a, b;
};

// Undoes the sRGB transfer curve, as the matrix in to_lab needs linear light. Takes 0..255 and
// gives 0..1; 128 becomes about 0.22, not 0.5.
double linear_channel(std::uint32_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

/// CIELAB (D65) coordinates: distances there follow what the eye sees, so a
/// teal maps to cyan rather than to the grey that is closer in plain RGB.
Lab to_lab(std::uint32_t rgb) {
  const double r = linear_channel((rgb >> 16) & 0xFF);
  const double g = linear_channel((rgb >> 8) & 0xFF);
  const double b = linear_channel(rgb & 0xFF);
  // The straight piece replaces the cube root near zero, where the root's slope grows without
  // limit.
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  // Dividing by the white point brings white to 1 on each axis; y needs no division because its
  // weights already add up to 1. Greys thus end up with a and b close to 0.
  const double x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
  const double y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
  const double z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
  return {116.0 * y - 16.0, 500.0 * (x - y), 200.0 * (y - z)};
}

// The squared distance: nearest only compares results, and leaving out the root does not change
// their order.
double distance(const Lab& p, const Lab& q) {
  return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

/// The usual rendering of the 16 ANSI colours (black ... bright white).
constexpr std::array<std::uint32_t, 16> k_ansi16 = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
    0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};

/// Colour of xterm palette entry 16..255 (the 6x6x6 cube, then 24 greys).
std::uint32_t xterm_colour(int index) {
  static constexpr std::uint32_t k_levels[] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
  // The greys run from 8 to 238, so pure black and white are found only in the cube.
  if (index >= 232) {
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  // The index is read as three base-6 digits, red first: 196 gives 180, digits 5, 0, 0, hence
  // 0xff0000. An index below 16 would go negative here, so palette_lab takes those from k_ansi16.
  const int cube = index - 16;
  return k_levels[cube / 36] << 16 | k_levels[cube / 6 % 6] << 8 | k_levels[cube % 6];
}

/// Lab coordinates of xterm entries 0..255 (the first 16 from k_ansi16),
/// computed once.
const std::array<Lab, 256>& palette_lab() {
  static const std::array<Lab, 256> table = [] {
    std::array<Lab, 256> t{};
    for (int i = 0; i < 256; ++i) {
      t[static_cast<std::size_t>(i)] = to_lab(i < 16 ? k_ansi16[static_cast<std::size_t>(i)] : xterm_colour(i));
    }
    return t;
  }();
  return table;
}

/// The palette entry in [first, last] nearest to `rgb`.
int nearest(std::uint32_t rgb, int first, int last) {
  const Lab target = to_lab(rgb);
  const auto& lab = palette_lab();
  int best = first;
  // The strict comparison keeps the lower index on a tie. Both bounds must lie within 0..255, with
  // first no greater than last.
  for (int i = first + 1; i <= last; ++i) {
    if (distance(target, lab[static_cast<std::size_t>(i)]) < distance(target, lab[static_cast<std::size_t>(best)])) {
      best = i;
    }
  }
  return best;
}

// A null haystack, which getenv gives for an unset variable, counts as no match; strstr itself
// must not be given one.
bool contains(const char* haystack, const char* needle) {
  return haystack && std::strstr(haystack, needle) != nullptr;
}

bool equals(const char* value, const char* expected) { return value && std::strcmp(value, expected) == 0; }

}  // namespace

ColorProfile color_profile_for(base::platform::TerminalColours stdout_colours, const char* no_color,
                               const char* colorterm, const char* term) {
  using base::platform::TerminalColours;
  // Checked first, so these reasons for plain text win over whatever COLORTERM claims. A NO_COLOR
  // that is set but empty does not count.
  if (stdout_colours == TerminalColours::none || (no_color && *no_color) || equals(term, "dumb")) {
    return ColorProfile::plain;
  }
  // The terminal's own report of true colour decides only while COLORTERM is unset. With another
  // value there, such as "yes", the choice falls through to TERM.
  if (colorterm == nullptr && stdout_colours == TerminalColours::true_colour) return ColorProfile::truecolor;
  if (equals(colorterm, "truecolor") || equals(colorterm, "24bit")) return ColorProfile::truecolor;
  if (contains(term, "256color")) return ColorProfile::ansi256;
  return ColorProfile::ansi16;
}

ColorProfile detect_color_profile() {
  constexpr int k_stdout = 1;
  return color_profile_for(base::platform::terminal_colours(k_stdout), std::getenv("NO_COLOR"),
                           std::getenv("COLORTERM"), std::getenv("TERM"));
}

// Returns only what goes between "\x1b[" and "m". Plain gives an empty string even for bold, which
// tells the caller to add no escapes.
std::string sgr_parameters(ColorProfile profile, std::uint32_t rgb, bool bold) {
  std::string colour;
  switch (profile) {
    case ColorProfile::plain:
      return {};
    case ColorProfile::truecolor:
      colour = fmt::format("38;2;{};{};{}", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
      break;
    case ColorProfile::ansi256:
      // Entries 0..15 are skipped: terminals let users redefine them.
      colour = fmt::format("38;5;{}", nearest(rgb, 16, 255));
      break;
    case ColorProfile::ansi16: {
      const int i = nearest(rgb, 0, 15);
      // Entries 0..7 map to codes 30..37 and the bright ones, 8..15, to 90..97: entry 9 gives 90 +
      // 9 - 8 = 91.
      colour = std::to_string(i < 8 ? 30 + i : 90 + i - 8);
      break;
    }
  }
  return bold ? colour.insert(0, "1;") : colour;
}

// The closing reset ends every attribute, so text that already holds styled parts loses the outer
// colour after the first of them.
std::string Style::operator()(std::string_view text) const {
  const std::string sgr = sgr_parameters(m_owner->profile(), m_rgb, m_bold);
  if (sgr.empty() || text.empty()) return std::string(text);
  return fmt::format("\x1b[{}m{}\x1b[0m", sgr, text);
}

Styles::Styles(ColorProfile profile) : m_profile(profile) {}

// Detection runs once, on the first call; later changes to the environment do not repeat it.
Styles& styles() {
  static Styles instance(detect_color_profile());
  return instance;
}

}  // namespace nuvrel::term
