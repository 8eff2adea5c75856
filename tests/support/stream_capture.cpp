/*
 * Collects what a callback prints by lending it a temporary file and reading that back.
 */
#include "support/stream_capture.h"

#include <stdexcept>

namespace nuvrel::test {

std::string capture_stream(const std::function<void(std::FILE*)>& write) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile failed");
  write(file);
  // The callback must leave the stream open, since it is still read and closed here.
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) out.append(buf, n);
  std::fclose(file);
  return out;
}

}  // namespace nuvrel::test
