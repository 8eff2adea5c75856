/*
 * Checks how a terminal's abilities and environment become a colour profile, and how that profile
 * turns an RGB value into escape codes. The first two tests drive the pure functions from tables,
 * so no real terminal or environment variable is involved. The last one goes through a Styles
 * object, where each named style asks its owner for the profile at the moment it renders.
 */
#include "term/style.h"

#include <gtest/gtest.h>

namespace nuvrel::term {
namespace {

TEST(ColorProfileFor, FollowsTerminalAndEnvironment) {
  using base::platform::TerminalColours;
  constexpr auto none = TerminalColours::none;
  constexpr auto tty = TerminalColours::by_environment;
  constexpr auto vt_console = TerminalColours::true_colour;
  // A null pointer stands for an unset variable and "" for one set to nothing; the NO_COLOR rows
  // depend on that difference.
  const struct {
    const char* name;
    TerminalColours out;
    const char *no_color, *colorterm, *term;
    ColorProfile expected;
  } cases[] = {
      {"not a terminal", none, nullptr, "truecolor", "xterm-256color", ColorProfile::plain},
      {"NO_COLOR set", tty, "1", "truecolor", "xterm-256color", ColorProfile::plain},
      {"NO_COLOR empty counts as unset", tty, "", "truecolor", "xterm", ColorProfile::truecolor},
      {"dumb terminal", tty, nullptr, nullptr, "dumb", ColorProfile::plain},
      {"COLORTERM truecolor", tty, nullptr, "truecolor", "xterm", ColorProfile::truecolor},
      {"COLORTERM 24bit", tty, nullptr, "24bit", "screen", ColorProfile::truecolor},
      {"TERM 256color", tty, nullptr, nullptr, "xterm-256color", ColorProfile::ansi256},
      {"other COLORTERM", tty, nullptr, "yes", "tmux-256color", ColorProfile::ansi256},
      {"plain xterm", tty, nullptr, nullptr, "xterm", ColorProfile::ansi16},
      {"no TERM at all", tty, nullptr, nullptr, nullptr, ColorProfile::ansi16},
      {"console in virtual-terminal mode", vt_console, nullptr, nullptr, nullptr, ColorProfile::truecolor},
      {"console in virtual-terminal mode, NO_COLOR", vt_console, "1", nullptr, nullptr, ColorProfile::plain},
      {"console in virtual-terminal mode, COLORTERM says less", vt_console, nullptr, "yes", "xterm", ColorProfile::ansi16},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
  // tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(color_profile_for(c.out, c.no_color, c.colorterm, c.term), c.expected) << c.name;
}

// The 256-colour cube has levels 0, 95, 135, 175, 215 and 255. 0x5fd7af is 95, 215, 175, so levels
// 1, 4 and 3 give 16 + 36*1 + 6*4 + 3 = 79. Greys start at 232 with value 8 and rise by 10, so
// 0x808080 (128) is 232 + 12 = 244.
TEST(SgrParameters, MapsToTheNearestColourTheProfileHas) {
  const struct {
    ColorProfile profile;
    std::uint32_t rgb;
    bool bold;
    std::string_view expected;
  } cases[] = {
      {ColorProfile::plain, 0x5de4c7, true, ""},
      {ColorProfile::truecolor, 0x5de4c7, true, "1;38;2;93;228;199"},
      {ColorProfile::truecolor, 0x6e7681, false, "38;2;110;118;129"},
      {ColorProfile::ansi256, 0x5fd7af, false, "38;5;79"},   // exactly a cube colour
      {ColorProfile::ansi256, 0x808080, false, "38;5;244"},  // exactly a grey
      {ColorProfile::ansi256, 0x5de4c7, true, "1;38;5;79"},
      {ColorProfile::ansi16, 0xff0000, false, "91"},
      {ColorProfile::ansi16, 0x000000, false, "30"},
      {ColorProfile::ansi16, 0x5de4c7, true, "1;96"},  // logo teal: bright cyan
      {ColorProfile::ansi16, 0x3fb950, false, "32"},   // success: green
      {ColorProfile::ansi16, 0xf85149, false, "91"},   // error: bright red
      {ColorProfile::ansi16, 0xd29922, false, "33"},   // warning: yellow
      {ColorProfile::ansi16, 0x6e7681, false, "90"},   // dim: grey
  };
  for (const auto& c : cases) {
    // Printed in hex so the colour can be looked up in the table as it is written there.
    EXPECT_EQ(sgr_parameters(c.profile, c.rgb, c.bold), c.expected) << std::hex << c.rgb;
  }
}

TEST(Styles, RenderThroughTheCurrentProfile) {
  Styles s(ColorProfile::truecolor);
  // 0xf85149 splits into 248, 81 and 73.
  EXPECT_EQ(s.error("x"), "\x1b[38;2;248;81;73mx\x1b[0m");
  EXPECT_EQ(s.heading("Name"), "\x1b[1;38;2;93;228;199mName\x1b[0m");
  // Empty text gives no escape sequences at all, not an empty styled span.
  EXPECT_EQ(s.bold(""), "");
  // The styles were built under truecolor and are not rebuilt; they follow the switch because each
  // keeps a pointer to its owner, not a copy of the profile.
  s.set_profile(ColorProfile::plain);  // --no-color
  EXPECT_EQ(s.heading("Name"), "Name");
  EXPECT_EQ(s.error("x"), "x");
}

}  // namespace
}  // namespace nuvrel::term
