/*
 * Draws the logo as block characters and keeps other output from breaking into it.
 * render_logo_frame computes three strokes for a time t from 0 to 1, centres them and tests each
 * character cell against them; print_banner plays the frames on a terminal or prints the last one
 * elsewhere. print_banner and banner_aware_write share banner_lock, so text written through the
 * latter waits until the banner is complete.
 */
#include "term/banner.h"

#include "base/platform.h"
#include "term/output.h"
#include "term/style.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace nuvrel::term {

namespace {

constexpr int k_rows = 14;
constexpr int k_columns = 38;
constexpr double k_plane_height = 2.0 * k_rows;  // a cell is about twice as high as wide
constexpr double k_stroke_radius = 1.55;
constexpr double k_box_margin = 2.05;
constexpr int k_frames = 24;
constexpr std::string_view k_block = "\u2588";

struct Vec {
  double x, y;
};

/// The three stroke vectors at time t, from the common hub point.
std::array<Vec, 3> strokes(double t) {
  // Runs from 0 degrees at t = 0 to 130 at t = 1, fast at first and slowing towards the end.
  const double theta = 130.0 * (1.0 - std::pow(1.0 - t, 2.2)) * std::numbers::pi / 180.0;
  const double l1 = 10.0 + 1.5 * t;
  const double l2 = 4.5 + t;
  // Stays at 4.5 until t = 0.4, then grows smoothly to 13 at t = 1.
  const double l3 = 4.5 + 8.5 * smoothstep(std::max(0.0, (t - 0.4) / 0.6));
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  // The second and third strokes point in opposite directions and the first stands at a right
  // angle to them. With y growing downwards, t = 0 gives a stem going down and an arm to each
  // side.
  return {Vec{-s * l1, c * l1}, Vec{c * l2, s * l2}, Vec{-c * l3, -s * l3}};
}

/// The hub point that centres the strokes' bounding box in the plane.
Vec hub_point(const std::array<Vec, 3>& v) {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (const Vec& p : {Vec{0, 0}, v[0], v[1], v[2]}) {
    min_x = std::min(min_x, p.x - k_box_margin);
    max_x = std::max(max_x, p.x + k_box_margin);
    min_y = std::min(min_y, p.y - k_box_margin);
    max_y = std::max(max_y, p.y + k_box_margin);
  }
  // At t = 0 the box spans -6.55 to 6.55 across and -2.05 to 12.05 down, so the hub lands at (19,
  // 9) in the 38 by 28 plane.
  return {(k_columns - (min_x + max_x)) * 0.5, (k_plane_height - (min_y + max_y)) * 0.5};
}

/// A logo line as printed: indented by two spaces, in the logo style.
std::string logo_line(const Styles& s, std::string_view line) {
  std::string indented(2, ' ');
  indented.append(line);
  return s.logo(indented);
}

// The lines are views into the frame, which must outlive them. Text after the last newline, even
// if empty, counts as a line, so a frame must not end in one.
std::vector<std::string_view> split_lines(std::string_view frame) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = frame.find('\n', start);
    lines.push_back(frame.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

void animate_logo(std::FILE* out) {
  const Styles& s = styles();
  std::vector<std::string> frames;
  frames.reserve(k_frames);
  // All frames are computed before the first is shown, so the work does not disturb the timing.
  // Dividing by 23 makes the last frame land exactly on t = 1.
  for (int i = 0; i < k_frames; ++i) frames.push_back(render_logo_frame(static_cast<double>(i) / (k_frames - 1)));

  print("\x1b[?25l", out);
  for (int i = 0; i < k_frames; ++i) {
    std::string text;
    // Each later frame moves back up over the 14 rows of the one before, so nothing else may print
    // in between.
    if (i > 0) text += fmt::format("\x1b[{}A", k_rows);
    for (std::string_view line : split_lines(frames[static_cast<std::size_t>(i)])) {
      text.append("\r").append(logo_line(s, line)).append("\x1b[K\n");
    }
    print(text, out);
    // The first frame stays for 250 ms, the 22 after it for 46 ms each and the last needs no wait:
    // about 1.26 seconds in all.
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    else if (i < k_frames - 1) std::this_thread::sleep_for(std::chrono::milliseconds(46));
  }
  print("\x1b[?25h", out);
}

void print_static_logo(std::FILE* out) {
  const Styles& s = styles();
  const std::string frame = render_logo_frame(1.0);
  std::string text;
  for (std::string_view line : split_lines(frame)) text.append(logo_line(s, line)).append("\n");
  print(text, out);
}

}  // namespace

double smoothstep(double x) {
  const double y = std::clamp(x, 0.0, 1.0);
  return y * y * (3.0 - 2.0 * y);
}

bool point_near_segment(double px, double py, double ax, double ay, double bx, double by, double r) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double dd = dx * dx + dy * dy;
  // A segment shorter than 0.01 is treated as its start point, which avoids dividing by almost
  // zero.
  if (dd < 0.0001) return r * r > (px - ax) * (px - ax) + (py - ay) * (py - ay);
  // The position of the closest point along the segment, from 0 to 1. The clamp keeps it between
  // the ends, which gives the strokes round caps.
  const double s = std::clamp(((px - ax) * dx + (py - ay) * dy) / dd, 0.0, 1.0);
  const double cx = ax + s * dx;
  const double cy = ay + s * dy;
  return r * r > (px - cx) * (px - cx) + (py - cy) * (py - cy);
}

std::string render_logo_frame(double t) {
  const std::array<Vec, 3> v = strokes(t);
  const Vec h = hub_point(v);
  std::string frame;
  // Room for the worst case, every cell a three-byte block: 14 * (38 * 3 + 1) = 1610 bytes.
  frame.reserve(k_rows * (k_columns * k_block.size() + 1));
  for (int j = 0; j < k_rows; ++j) {
    for (int k = 0; k < k_columns; ++k) {
      const double px = k + 0.5;
      // The centre of the cell, whose row covers two units of height: row 0 is at 1 and row 13 at
      // 27.
      const double py = 2.0 * j + 1.0;
      const bool on = std::any_of(v.begin(), v.end(), [&](const Vec& d) {
        return point_near_segment(px, py, h.x, h.y, h.x + d.x, h.y + d.y, k_stroke_radius);
      });
      frame.append(on ? k_block : std::string_view(" "));
    }
    if (j + 1 < k_rows) frame += '\n';
  }
  return frame;
}

std::mutex& banner_lock() {
  // Created on the first call, which C++ makes thread-safe, so it is ready however early a caller
  // needs it.
  static std::mutex lock;
  return lock;
}

void print_banner(std::string_view version, bool quiet, std::FILE* out) {
  if (quiet) return;
  // Held through the whole animation, since a line printed midway would shift the rows that the
  // cursor moves back over.
  std::lock_guard guard(banner_lock());
  print("\n", out);
  if (base::platform::is_terminal(fileno(out))) animate_logo(out);
  else print_static_logo(out);
  print(styles().version(fmt::format("  v{}", version)) + "\n\n", out);
}

void banner_aware_write(std::FILE* inner, std::string_view bytes) {
  std::lock_guard guard(banner_lock());
  std::fwrite(bytes.data(), 1, bytes.size(), inner);
  std::fflush(inner);
}

base::Log::Sink banner_aware_sink(std::FILE* inner) {
  // Captures only the pointer, so the stream must stay open as long as the sink is in use.
  return [inner](std::string_view bytes) { banner_aware_write(inner, bytes); };
}

}  // namespace nuvrel::term
