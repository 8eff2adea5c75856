// The stdio proxy's line reader against a model of what it must return: the
// input split at line feeds, one carriage return dropped before each, a line
// past the limit (its carriage return counted) ending the reading with an
// error. The first input byte picks the limit and the starting buffer size,
// so that growing the buffer is exercised at every size.
#include "hub/line_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Expected {
  std::vector<std::string> lines;
  bool too_long = false;
};

Expected model(std::string_view in, std::size_t max_line) {
  Expected e;
  while (!in.empty()) {
    const auto lf = in.find('\n');
    std::string_view line = in.substr(0, lf);
    if (line.size() > max_line) {
      e.too_long = true;
      return e;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    e.lines.emplace_back(line);
    in = lf == std::string_view::npos ? std::string_view{} : in.substr(lf + 1);
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t max_line = 1 + data[0] % 64;
  const std::size_t initial = 1 + (data[0] >> 6) * 7;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  const int fd = ::memfd_create("line_reader_fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
  ::lseek(fd, 0, SEEK_SET);

  const Expected expected = model(input, max_line);
  nuvrel::hub::LineReader reader(fd, max_line, initial);
  std::size_t got = 0;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      if (!expected.too_long || got != expected.lines.size()) std::abort();
      break;
    }
    if (!*line) {
      if (expected.too_long || got != expected.lines.size()) std::abort();
      break;
    }
    if (got >= expected.lines.size() || **line != expected.lines[got]) std::abort();
    ++got;
  }
  ::close(fd);
  return 0;
}
