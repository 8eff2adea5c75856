/*
 * Walks PATH in order and then five fixed system folders, so the caller's own PATH wins and an
 * unset PATH still finds common tools.
 */
#include "support/find_tool.h"

#include <unistd.h>

#include <cstdlib>

namespace nuvrel::test {

std::optional<std::string> find_tool(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string dirs = std::string(env ? env : "") + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    // Adjacent colons give an empty entry, which is skipped here.
    if (dir.empty()) continue;
    const std::string path = dir + "/" + std::string(name);
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

}  // namespace nuvrel::test
