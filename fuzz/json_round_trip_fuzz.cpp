// The writer and the reader together: any value the program can hold, once
// written, reads back as the same value. The fuzzer's bytes choose the value.
// Numbers compare as numbers (same_json.h); strings are valid UTF-8, since
// the writer replaces invalid bytes by design.
#include "base/json_read.h"
#include "base/json_writer.h"
#include "same_json.h"

#include <boost/json.hpp>
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace json = boost::json;
using fuzz_support::same_json;

/// Appends code point `c` (not a surrogate, at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string text(FuzzedDataProvider& in) {
  std::string s;
  const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 24);
  for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
    // Mostly the characters with escapes of their own, then any code point.
    std::uint32_t c = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7F)
                                       : in.ConsumeIntegralInRange<std::uint32_t>(0x80, 0x10FFFF);
    if (c >= 0xD800 && c <= 0xDFFF) c = 0x2028;
    append_utf8(s, c);
  }
  return s;
}

double finite_double(FuzzedDataProvider& in) {
  const auto bits = in.ConsumeIntegral<std::uint64_t>();
  double d = 0;
  static_assert(sizeof d == sizeof bits);
  __builtin_memcpy(&d, &bits, sizeof d);
  return std::isfinite(d) ? d : 0.5;
}

json::value make_value(FuzzedDataProvider& in, int depth) {
  const int kind = in.ConsumeIntegralInRange(0, depth > 0 ? 8 : 6);
  switch (kind) {
    case 0: return nullptr;
    case 1: return in.ConsumeBool();
    case 2: return in.ConsumeIntegral<std::int64_t>();
    case 3: return in.ConsumeIntegral<std::uint64_t>();
    case 4: return finite_double(in);
    case 5: return in.ConsumeFloatingPoint<double>();
    case 6: return json::string(text(in));
    case 7: {
      json::array a;
      const auto n = in.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) a.push_back(make_value(in, depth - 1));
      return a;
    }
    default: {
      json::object o;
      const auto n = in.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) o.insert_or_assign(text(in), make_value(in, depth - 1));
      return o;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const json::value original = make_value(in, 4);
  for (const char* indent : {"", "  "}) {
    const std::string written = nuvrel::base::to_json(original, indent);
    auto read = nuvrel::base::json_read::parse(written);
    if (!read || !same_json(original, *read)) {
      std::fprintf(stderr, "written: %s\nread: %s\n", written.c_str(),
                   read ? json::serialize(*read).c_str() : read.error().message.c_str());
      std::abort();
    }
  }
  return 0;
}
