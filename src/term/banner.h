#pragma once

#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

/// The start-up banner: a procedurally drawn logo (animated on a console,
/// static otherwise) and the version line, plus the log writer that waits
/// while a banner is drawn.
namespace nuvrel::term {

/// One frame of the logo at animation time t in [0, 1]: 14 lines of 38
/// cells ("█" or space) joined by line feeds.
std::string render_logo_frame(double t);

/// Clamps x to [0, 1], then y²·(3 − 2y): an ease-in-out curve.
double smoothstep(double x);

/// Whether P lies strictly within r of the segment AB.
bool point_near_segment(double px, double py, double ax, double ay, double bx, double by, double r);

/// Prints the banner (nothing when quiet): an empty line, the logo (animated
/// in place for about 1.3 s when `out` is a terminal, the final frame
/// otherwise), "  v<version>" and an empty line. Holds the banner lock
/// throughout, so log lines written meanwhile appear after it.
void print_banner(std::string_view version, bool quiet, std::FILE* out = stdout);

/// The lock shared by print_banner and the banner-aware log writer.
std::mutex& banner_lock();

/// Writes `bytes` unchanged to `inner` under the banner lock.
void banner_aware_write(std::FILE* inner, std::string_view bytes);

/// banner_aware_write as a log sink: base::log().set_sink(banner_aware_sink(stderr)).
base::Log::Sink banner_aware_sink(std::FILE* inner);

}  // namespace nuvrel::term
