/*
 * Checks the logo's geometry, the shape of its frames and the bytes of the printed banner. Frame
 * tests turn the rendered text into a grid of booleans and measure the filled span of each row, so
 * they hold the drawing to its shape rather than to an exact picture. The static test rebuilds the
 * expected text from the last frame and the shared styles, so it has to run under a known colour
 * profile. The terminal test uses a pseudo-terminal with a reader and a logger thread to see the
 * animation and the banner lock at work.
 */
#include "term/banner.h"

#include "base/log.h"
#include "support/scoped_profile.h"
#include "term/style.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nuvrel::term {
namespace {

using testing::CapturedOutput;
using testing::ScopedProfile;

// Three bytes in UTF-8, so the byte length of a row is not its cell count; cells_of steps by the
// size of this string.
constexpr std::string_view k_block = "\u2588";

/// A frame as rows of booleans (true: a block).
std::vector<std::vector<bool>> cells_of(const std::string& frame) {
  // One row exists before any line feed is met, so 13 line feeds give 14 rows. A trailing line
  // feed would add an empty fifteenth.
  std::vector<std::vector<bool>> rows(1);
  for (std::size_t i = 0; i < frame.size();) {
    if (frame[i] == '\n') {
      rows.emplace_back();
      ++i;
    } else if (frame.compare(i, k_block.size(), k_block) == 0) {
      rows.back().push_back(true);
      i += k_block.size();
    } else {
      // Another byte is reported but still counted as an empty cell, so the loop advances and the
      // grid stays usable.
      EXPECT_EQ(frame[i], ' ');
      rows.back().push_back(false);
      ++i;
    }
  }
  return rows;
}

/// Columns [first, last] of the filled cells of a row; {-1, -1} when empty.
std::pair<int, int> filled_span(const std::vector<bool>& row) {
  // Gaps inside the row are not seen here: the span runs from the first to the last filled cell.
  // Tests that need a solid row compare it with the filled count as well.
  int first = -1, last = -1;
  for (int k = 0; k < static_cast<int>(row.size()); ++k) {
    if (!row[static_cast<std::size_t>(k)]) continue;
    if (first < 0) first = k;
    last = k;
  }
  return {first, last};
}

TEST(SmoothstepAndSegment, MatchTheirDefinitions) {
  EXPECT_EQ(smoothstep(-1.0), 0.0);
  EXPECT_EQ(smoothstep(0.5), 0.5);
  EXPECT_EQ(smoothstep(2.0), 1.0);
  // By the formula: 0.25² · (3 − 0.5) = 0.0625 · 2.5 = 0.15625.
  EXPECT_DOUBLE_EQ(smoothstep(0.25), 0.15625);
  // The distance is taken to the closest point of the segment, ends included: (6, 0) is 1 away
  // from the end (5, 0) and so near, while (7, 0) is 2 away and is not.
  const struct {
    double px, py, ax, ay, bx, by, r;
    bool near;
  } cases[] = {
      {0, 1, -5, 0, 5, 0, 1.5, true},    // beside the middle
      {0, 1.5, -5, 0, 5, 0, 1.5, false},  // exactly r away: not strictly within
      {6, 0, -5, 0, 5, 0, 1.5, true},     // past the end, within r of it
      {7, 0, -5, 0, 5, 0, 1.5, false},
      {1, 0, 0, 0, 0.001, 0, 1.5, true},  // a degenerate segment is its point A
      {0, 2, 0, 0, 0.001, 0, 1.5, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(point_near_segment(c.px, c.py, c.ax, c.ay, c.bx, c.by, c.r), c.near) << c.px << "," << c.py;
  }
}

TEST(LogoFrame, HasFourteenLinesOfThirtyEightCells) {
  // Steps of 1/23 include both ends of the animation, 0 and 1, in 24 frames, the number the
  // terminal test expects too.
  for (int i = 0; i < 24; ++i) {
    const auto rows = cells_of(render_logo_frame(i / 23.0));
    ASSERT_EQ(rows.size(), 14u) << i;
    for (const auto& row : rows) EXPECT_EQ(row.size(), 38u) << i;
  }
  // Line feeds only separate rows, so whoever prints a frame must end its last line.
  EXPECT_NE(render_logo_frame(0.0).back(), '\n');
}

TEST(LogoFrame, StartsAsACentredBarOnAStem) {
  const auto rows = cells_of(render_logo_frame(0.0));
  for (int j = 0; j < 14; ++j) {
    const auto [first, last] = filled_span(rows[static_cast<std::size_t>(j)]);
    const int filled = static_cast<int>(std::count(rows[static_cast<std::size_t>(j)].begin(), rows[static_cast<std::size_t>(j)].end(), true));
    if (j == 4) {
      EXPECT_EQ(last - first + 1, 12) << "bar";
      EXPECT_EQ(filled, 12) << "bar is solid";
      // Columns run from 0 to 37, so a span is centred when first + last is 37: the 12-cell bar
      // covers 13 to 24, and the 4-cell stem below it 17 to 20.
      EXPECT_EQ(first, 37 - last) << "bar is centred";
    } else if (j >= 5 && j <= 9) {
      EXPECT_EQ(last - first + 1, 4) << "stem row " << j;
      EXPECT_EQ(filled, 4);
      EXPECT_EQ(first, 37 - last) << "stem is centred";
    } else {
      EXPECT_EQ(filled, 0) << "row " << j << " is empty";
    }
  }
}

TEST(LogoFrame, EndsAsThreeStrokesUpLeftDownLeftUpRight) {
  const auto rows = cells_of(render_logo_frame(1.0));
  // 38 is one past the last column, so the first filled row replaces it. The strict comparison
  // below keeps the topmost row when several reach equally far left.
  int top = -1, bottom = -1, leftmost_row = -1, leftmost = 38;
  for (int j = 0; j < 14; ++j) {
    const auto [first, last] = filled_span(rows[static_cast<std::size_t>(j)]);
    if (first < 0) continue;
    if (top < 0) top = j;
    bottom = j;
    if (first < leftmost) {
      leftmost = first;
      leftmost_row = j;
    }
  }
  // With no filled row, top and bottom would stay -1 and index outside the grid below.
  ASSERT_GE(top, 0);
  const int middle_row = (top + bottom) / 2;
  // The highest point belongs to the up-right stroke, the longest.
  EXPECT_GT(filled_span(rows[static_cast<std::size_t>(top)]).first, 19);
  // The leftmost point is above the middle: the up-left stroke.
  EXPECT_LT(leftmost_row, middle_row);
  // The lowest point is left of centre: the down-left stroke.
  EXPECT_LT(filled_span(rows[static_cast<std::size_t>(bottom)]).second, 19);
  // Nothing points down-right: below the junction every cell is left of
  // the up-right stroke's foot.
  for (int j = middle_row + 2; j < 14; ++j) EXPECT_LE(filled_span(rows[static_cast<std::size_t>(j)]).second, 21) << j;
  // The up-right stroke reaches higher than the up-left one.
  EXPECT_LT(top, leftmost_row);
}

// The text expected on a stream that is not a terminal. Each row is styled separately with its
// indent inside the style and its line feed outside, so no colour runs across a line end.
std::string static_banner(std::string_view version) {
  std::string expected = "\n";
  const std::string frame = render_logo_frame(1.0);
  std::size_t start = 0;
  for (std::size_t end; (end = frame.find('\n', start)) != std::string::npos; start = end + 1) {
    expected += styles().logo("  " + frame.substr(start, end - start)) + "\n";
  }
  // The last row has no line feed after it, so the loop leaves it over.
  expected += styles().logo("  " + frame.substr(start)) + "\n";
  return expected + styles().version("  v" + std::string(version)) + "\n\n";
}

TEST(PrintBanner, PrintsTheStaticLogoWhenNotOnATerminal) {
  for (ColorProfile profile : {ColorProfile::plain, ColorProfile::truecolor}) {
    // static_banner reads styles() when it is called, so the profile must stay in force for the
    // comparison as well as for the print.
    ScopedProfile scoped(profile);
    CapturedOutput out;
    print_banner("0.4.0-dev", false, out.file());
    const std::string text = out.text();
    EXPECT_EQ(text, static_banner("0.4.0-dev"));
    EXPECT_EQ(text.find("\x1b[?25"), std::string::npos) << "no cursor control";
    EXPECT_EQ(text.find("\x1b[K"), std::string::npos);
    // Comparing two booleans checks both directions: no escape byte under plain, at least one
    // under truecolor.
    EXPECT_EQ(text.find('\x1b') == std::string::npos, profile == ColorProfile::plain);
  }
}

TEST(PrintBanner, QuietPrintsNothing) {
  CapturedOutput out;
  print_banner("0.4.0-dev", true, out.file());
  EXPECT_EQ(out.text(), "");
}

/// Count of non-overlapping occurrences of `needle`.
std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  // The search resumes after the whole match. The needle must not be empty, or the position would
  // never advance.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The banner is printed on this thread while the reader collects what the terminal receives. The
// reader starts the logger as soon as the banner has begun, so the log line competes for the lock
// during the animation.
TEST(PrintBanner, AnimatesOnATerminalAndHoldsLogLinesUntilDone) {
  ScopedProfile plain(ColorProfile::plain);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // bytes pass unchanged (no "\n" to "\r\n")
  tcsetattr(slave, TCSANOW, &raw);
  // The stream takes over the slave descriptor, so fclose closes it and only the master is closed
  // by hand.
  std::FILE* out = fdopen(slave, "w");

  // Drains the terminal and, once the banner has begun, writes a log line
  // from another thread.
  std::string seen;
  base::Log log;
  log.set_sink(banner_aware_sink(out));
  std::thread logger;
  // Reading has to go on while the banner prints: a terminal buffers a limited amount, and the
  // writer would block once it is full.
  std::thread reader([&] {
    char buf[4096];
    while (seen.find("tab connected\n") == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      // Five seconds of silence end the reader, so a missing log line fails the test instead of
      // hanging it.
      if (poll(&p, 1, 5000) != 1) return;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return;
      seen.append(buf, static_cast<std::size_t>(n));
      // Hiding the cursor marks the start of the banner. The joinable check keeps later reads from
      // starting a second logger.
      if (!logger.joinable() && seen.find("\x1b[?25l") != std::string::npos) {
        logger = std::thread([&] { log.write("tab connected"); });
      }
    }
  });
  const auto started = std::chrono::steady_clock::now();
  print_banner("0.4.0-test", false, out);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The reader assigns both seen and logger, so it must have finished before this thread looks at
  // either.
  reader.join();
  ASSERT_TRUE(logger.joinable());
  logger.join();
  std::fclose(out);
  close(master);

  EXPECT_EQ(seen.rfind("\n\x1b[?25l", 0), 0u) << "empty line, then the cursor hidden";
  // Of the 24 frames the first is drawn where the cursor stands; the other 23 first move up over
  // the 14 lines.
  EXPECT_EQ(count(seen, "\x1b[14A"), 23u) << "each later frame goes back up";
  EXPECT_EQ(count(seen, "\x1b[K\n"), 24u * 14u);
  // A lower bound only, 250 + 1012 = 1262 ms, so a slow machine does not fail it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(250 + 22 * 46));
  const std::string tail = "\x1b[?25h  v0.4.0-test\n\n";
  const auto end_of_banner = seen.find(tail);
  ASSERT_NE(end_of_banner, std::string::npos);
  const auto log_line = seen.find("tab connected\n");
  // The log line starts right after the tail, and its timestamp stands before the text searched
  // for. This relies on a fresh timestamp being as long as the one written.
  EXPECT_EQ(log_line, end_of_banner + tail.size() + base::Log::timestamp().size())
      << "the log line follows the banner's last empty line";
}

}  // namespace
}  // namespace nuvrel::term
