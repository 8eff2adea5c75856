#include "base/files.h"

#include "base/error_text.h"

#include <fmt/format.h>

#include <algorithm>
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
    if (e.kind != Kind::directory) remove_quietly(join(dir, e.name));
  }
}

Result<std::vector<std::string>> list_files(const std::string& dir) {
  auto entries = list_dir(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  for (auto& e : *entries) {
    // Kinds are taken without following links, so a symbolic link to a file is left out.
    if (e.kind == Kind::file) names.push_back(std::move(e.name));
  }
  return names;
}

namespace {

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool is_windows_separator(char c) { return is_separator(c, PathStyle::windows); }

/// Where the element that starts at `from` ends.
std::size_t element_end(std::string_view path, std::size_t from) {
  while (from < path.size() && !is_windows_separator(path[from])) ++from;
  return from;
}

/// The elements of `rest`, cleaned, joined with the style's separator.
std::string clean_elements(std::string_view rest, bool rooted, PathStyle style) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    auto end = start;
    while (end < rest.size() && !is_separator(rest[end], style)) ++end;
    const auto part = rest.substr(start, end - start);
    if (part.empty() || part == ".") {
    } else if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!rooted) {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator(style);
    out += parts[i];
  }
  return out;
}

}  // namespace

std::size_t windows_volume_length(std::string_view path) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return 2;
  if (path.size() < 3 || !is_windows_separator(path[0]) || !is_windows_separator(path[1])) return 0;
  // "\\?\" and "\\.\" name a device by their next element ("\\?\UNC\" a
  // share by the two after it); "\\server\share" is a share.
  std::size_t pos = 2;
  int elements = 2;
  if ((path[2] == '?' || path[2] == '.') && (path.size() == 3 || is_windows_separator(path[3]))) {
    if (path.size() == 3) return 3;
    pos = 4;
    elements = 1;
    const auto end = element_end(path, pos);
    std::string unc(path.substr(pos, end - pos));
    for (auto& c : unc) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (unc == "UNC") elements = 3;
  } else {
    // A share needs both names: "\\\x" and "\\a\\b" are rooted paths.
    const auto server_end = element_end(path, 2);
    if (server_end == 2 || server_end + 1 >= path.size() || is_windows_separator(path[server_end + 1])) return 0;
  }
  for (int i = 0; i < elements && pos <= path.size(); ++i) {
    pos = element_end(path, pos);
    if (i + 1 < elements && pos < path.size()) ++pos;
  }
  return std::min(pos, path.size());
}

std::string parent_of(std::string_view path, PathStyle style) {
  const std::size_t volume = style == PathStyle::windows ? windows_volume_length(path) : 0;
  const auto rest = path.substr(volume);
  const auto sep = style == PathStyle::windows ? rest.find_last_of("/\\") : rest.rfind('/');
  if (sep == std::string_view::npos) return volume > 0 ? std::string(path.substr(0, volume)) : ".";
  // The root keeps its separator: the parent of "/a" is "/", of "C:\a" "C:\".
  return std::string(path.substr(0, volume + (sep == 0 ? 1 : sep)));
}

std::string join(std::string_view dir, std::string_view relative) {
  const char sep = separator();
  std::string out(dir);
  if (!out.empty() && !is_separator(out.back(), k_native_style)) out += sep;
  for (const char c : relative) out += c == '/' ? sep : c;
  return out;
}

std::string clean_path(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  const std::size_t volume = style == PathStyle::windows ? windows_volume_length(path) : 0;
  std::string out(path.substr(0, volume));
  for (auto& c : out) c = is_separator(c, style) ? separator(style) : c;
  const auto rest = path.substr(volume);
  // A share or device volume stands for its root.
  const bool rooted = (!rest.empty() && is_separator(rest.front(), style)) || (volume > 2);
  if (rooted) out += separator(style);
  const auto elements = clean_elements(rest, rooted, style);
  out += elements;
  if (elements.empty() && !rooted) out += '.';
  return out;
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)), m_announce(other.m_announce) {
  // An empty path marks an object that owns no directory. A moved-from string has no guaranteed
  // content, so without this the source's destructor could remove the directory still in use.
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
