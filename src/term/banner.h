#pragma once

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

double smoothstep(double x);

/// Whether P lies strictly within r of the segment AB.
bool point_near_segment(double px, double py, double ax, double ay, double bx, double by, double r);

/// Prints the banner (nothing when quiet); holds the banner lock throughout.
void print_banner(std::string_view version, bool quiet, std::FILE* out = stdout);

/// The lock shared by print_banner and the banner-aware log writer.
std::mutex& banner_lock();

/// A log sink that writes to `inner` under the banner lock.
void banner_aware_write(std::FILE* inner, std::string_view bytes);

}  // namespace nuvrel::term
