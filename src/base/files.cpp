#include "base/files.h"

#include "base/error_text.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>

// What file work shares on every system; the system calls are in
// files_posix.cpp and files_windows.cpp.
namespace nuvrel::base::files {

namespace fs = std::filesystem;

Error system_error(std::string_view operation, std::string_view path) {
  return Error{errno_message(operation, path, errno)};
}

bool path_exists(const std::string& path) { return kind_of(path) != Kind::missing; }

void remove_files_in(const std::string& dir) {
  auto entries = list_dir(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.kind != Kind::directory) remove_quietly(dir + "/" + e.name);
  }
}

Result<std::vector<std::string>> list_files(const std::string& dir) {
  auto entries = list_dir(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  for (auto& e : *entries) {
    if (e.kind == Kind::file) names.push_back(std::move(e.name));
  }
  return names;
}

std::string clean_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    const auto part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
    } else if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!rooted) {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)), m_announce(other.m_announce) {
  other.m_path.clear();
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  if (m_announce) fmt::print(m_announce, " - removing temporary directory {}\n", m_path);
  std::error_code ec;
  // From UTF-8 on every system (a narrow string is the ANSI code page to
  // Windows' std::filesystem).
  fs::remove_all(fs::path(std::u8string(m_path.begin(), m_path.end())), ec);
}

}  // namespace nuvrel::base::files
