#pragma once

// Equality of JSON values as the program's reader and writer see them: the
// writer gives a double with an integral value in integer form ("1", not
// "1.0"), so numbers compare as numbers; objects compare without regard to
// member order.

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>

namespace fuzz_support {

namespace json = boost::json;

/// A double whose shortest text has no fraction and no exponent (below
/// 1e21 the writer uses plain notation, "2060303948190586600") reads back as
/// an integer; it is the same number when that integer reads as the double.
template <class Int>
inline bool int_reads_as_double(Int i, double d) {
  return static_cast<double>(i) == d;
}

inline bool same_number(const json::value& a, const json::value& b) {
  if (a.kind() == b.kind()) return a == b;
  if (a.is_double() || b.is_double()) {
    const json::value& d = a.is_double() ? a : b;
    const json::value& i = a.is_double() ? b : a;
    if (i.is_int64()) return int_reads_as_double(i.get_int64(), d.get_double());
    if (i.is_uint64()) return int_reads_as_double(i.get_uint64(), d.get_double());
    return false;
  }
  // int64 against uint64: the same when both hold the same non-negative value.
  const json::value& s = a.is_int64() ? a : b;
  const json::value& u = a.is_int64() ? b : a;
  return s.get_int64() >= 0 && static_cast<std::uint64_t>(s.get_int64()) == u.get_uint64();
}

inline bool same_json(const json::value& a, const json::value& b) {
  if (a.is_number() && b.is_number()) return same_number(a, b);
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto& x = a.get_array();
    const auto& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_json(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.get_object();
    const auto& y = b.get_object();
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const auto* other = y.if_contains(key);
      if (other == nullptr || !same_json(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace fuzz_support
