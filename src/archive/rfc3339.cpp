/*
 * Validates a timestamp by position: the first 19 characters have a fixed layout, so each field is
 * read at a known offset, and an optional fraction and a mandatory zone are scanned from there.
 * The helpers check bounds themselves, so text that is too short fails like malformed text. The
 * result is put together from the checked pieces of the input, without converting between zones.
 */
#include "archive/rfc3339.h"

#include "base/format.h"

#include <fmt/format.h>

#include <optional>

namespace nuvrel::archive {

namespace {

/// Reads exactly `width` decimal digits at `at`.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t width) {
  if (at + width > s.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

int days_in_month(int year, int month) {
  static constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 has not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : k_days[month - 1];
}

bool literal(std::string_view s, std::size_t at, char c) { return at < s.size() && s[at] == c; }

}  // namespace

base::Result<std::string> normalize_rfc3339(std::string_view text) {
  auto invalid = [&] { return base::fail(fmt::format("invalid RFC 3339 time {}", base::format::quote(text))); };
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return invalid();
  if (!literal(text, 4, '-') || !literal(text, 7, '-') || !literal(text, 10, 'T') ||
      !literal(text, 13, ':') || !literal(text, 16, ':')) {
    return invalid();
  }
  // The month is tested before the day because days_in_month indexes its table with it. A second
  // of 60 is refused, so leap seconds do not pass.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return invalid();
  }
  std::size_t at = 19;
  std::string fraction;
  if (literal(text, at, '.')) {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return invalid();
    // Digits past the ninth are cut off, not rounded, and zeros are stripped after the cut: "2500"
    // becomes "25", and "000" becomes empty, which also drops the point.
    fraction = text.substr(start, std::min<std::size_t>(at - start, 9));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string zone;
  if (literal(text, at, 'Z') && at + 1 == text.size()) {
    zone = "Z";
  } else if ((literal(text, at, '+') || literal(text, at, '-')) && at + 6 == text.size() &&
             literal(text, at + 3, ':')) {
    const auto zh = digits(text, at + 1, 2), zm = digits(text, at + 4, 2);
    if (!zh || !zm || *zh > 23 || *zm > 59) return invalid();
    // The sign does not matter for a zero offset, so "-00:00" becomes "Z" as well.
    zone = (*zh == 0 && *zm == 0) ? "Z" : std::string(text.substr(at));
  } else {
    return invalid();
  }
  return fmt::format("{}{}{}{}", text.substr(0, 19), fraction.empty() ? "" : ".", fraction, zone);
}

}  // namespace nuvrel::archive
