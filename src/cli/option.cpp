/*
 * Ties a command-line option to a caller's variable through a typed pointer, and visits that
 * pointer to pick the behaviour for each value type. Construction parses the names and copies the
 * variable's value twice: one copy feeds the help text, the other is what a reset restores. A run
 * is expected to reset first and then assign the words given, since assigning nothing leaves the
 * variable as it is.
 */
#include "cli/option.h"

#include "base/format.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <stdexcept>

namespace nuvrel::cli {
namespace {

// Merges several lambdas into one callable, so that std::visit picks the lambda whose parameter
// matches the type held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The spellings strconv.ParseBool accepts, which users of similar tools know.
std::optional<bool> parse_bool(std::string_view s) {
  // The comparison is exact: "yes" or "tRUE" matches neither list and gives no value.
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"})
    if (s == t) return true;
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"})
    if (s == f) return false;
  return std::nullopt;
}

base::Result<std::int64_t> parse_int(std::string_view s) {
  std::int64_t value = 0;
  const char* begin = s.data();
  // std::from_chars takes a leading minus but no plus, so a plus is stepped over here: "+5" parses
  // as 5.
  if (!s.empty() && s.front() == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) return base::fail("value out of range");
  // The whole word must be used up: for "12x" parsing stops at the "x", short of the end, and the
  // word is refused.
  if (ec != std::errc() || end != s.data() + s.size() || begin == end) return base::fail("not an integer");
  return value;
}

}  // namespace

Option::Option(std::string_view names, Target target, std::string help)
    : m_help(std::move(help)), m_target(target) {
  // Takes one comma-separated name per pass. "-p,--port" gives the short name "p", then the long
  // name "port", both stored without dashes. A malformed name is a programming error and throws.
  while (!names.empty()) {
    const auto comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    if (name.starts_with("--") && name.size() > 2) {
      m_long = name.substr(2);
    } else if (name.size() == 2 && name[0] == '-') {
      m_short = name.substr(1);
    } else {
      throw std::logic_error(fmt::format("bad option name '{}'", name));
    }
  }
  if (m_long.empty()) throw std::logic_error("an option needs a long name");
  // Reads through the pointer, so the variable must already hold its default here, and it must
  // outlive the option.
  std::visit([this](auto* t) { m_default = *t; }, m_target);
  m_start = m_default;
}

Option& Option::persistent() {
  m_persistent = true;
  return *this;
}

Option& Option::value_name(std::string name) {
  m_value_name = std::move(name);
  return *this;
}

Option& Option::value_kind(ValueKind kind) {
  m_value_kind = kind;
  return *this;
}

Option& Option::range(std::int64_t min, std::int64_t max) {
  // Both bounds are inclusive, and only the integer branch of assign() looks at them.
  m_min = min;
  m_max = max;
  return *this;
}

std::string Option::display_names() const {
  return m_short.empty() ? "--" + m_long : "-" + m_short + ", --" + m_long;
}

std::string Option::value_label() const {
  if (!m_value_name.empty()) return m_value_name;
  return std::visit(Overloaded{[](bool*) { return std::string(); }, [](std::int64_t*) { return std::string("int"); },
                               [](std::string*) { return std::string("string"); },
                               [](std::vector<std::string>*) { return std::string("strings"); }},
                    m_target);
}

// Works from the declared default, not from the start value that keep_current_as_default() may
// have changed.
std::string Option::default_note() const {
  return std::visit(Overloaded{[](bool b) { return b ? std::string(" (default true)") : std::string(); },
                               [](std::int64_t i) { return i != 0 ? fmt::format(" (default {})", i) : std::string(); },
                               [](const std::string& s) {
                                 return s.empty() ? s : fmt::format(" (default {})", base::format::quote(s));
                               },
                               [](const std::vector<std::string>& v) {
                                 return v.empty() ? std::string()
                                                  : fmt::format(" (default {})", base::format::list(v));
                               }},
                    m_default);
}

void Option::reset() {
  // The start value was copied from this same target, so it holds the matching type and std::get
  // cannot throw.
  std::visit([this](auto* t) { *t = std::get<std::remove_pointer_t<decltype(t)>>(m_start); }, m_target);
}

void Option::keep_current_as_default() {
  std::visit([this](auto* t) { m_start = *t; }, m_target);
}

base::Status Option::assign(const std::vector<std::string>& given) const {
  // An option missing from the command line keeps what the variable holds, normally the value
  // reset() put there.
  if (given.empty()) return {};
  const std::string& last = given.back();
  const auto invalid = [&](std::string_view value, std::string_view why) {
    return base::fail(fmt::format("invalid argument {} for {} flag: {}", base::format::quote(value),
                                  base::format::quote(display_names()), why));
  };
  return std::visit(Overloaded{[&](bool* t) -> base::Status {
                                 const auto b = parse_bool(last);
                                 if (!b) return invalid(last, "not a boolean (true or false)");
                                 *t = *b;
                                 return {};
                               },
                               [&](std::int64_t* t) -> base::Status {
                                 const auto i = parse_int(last);
                                 if (!i) return invalid(last, i.error().message);
                                 // Without a call to range() the bounds span all of int64, so
                                 // nothing is refused. With 0 to 65535, the word "70000" fails and
                                 // the variable stays unchanged.
                                 if (*i < m_min || *i > m_max) {
                                   return invalid(last, fmt::format("out of range ({} to {})", m_min, m_max));
                                 }
                                 *t = *i;
                                 return {};
                               },
                               [&](std::string* t) -> base::Status {
                                 *t = last;
                                 return {};
                               },
                               [&](std::vector<std::string>* t) -> base::Status {
                                 *t = given;
                                 // The given list replaces the old one, so default entries do not
                                 // survive next to given ones.
                                 return {};
                               }},
                    m_target);
}

}  // namespace nuvrel::cli
