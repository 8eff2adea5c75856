#include "mirror/path_safety.h"

#include <algorithm>
#include <array>

namespace nuvrel::mirror {

namespace fs = base::files;

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_reserved_device(std::string_view stem) {
  // Windows drops the spaces that end the part before the extension, so
  // "NUL .md" is the device NUL as much as "NUL.md" is.
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  std::string upper(stem);
  std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // The consoles' own devices, opened by these names in any directory.
  if (upper == "CONIN$" || upper == "CONOUT$") return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // Windows counts the superscripts ¹ ² ³ as port numbers too.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" ||
         number == "\xc2\xb2" || number == "\xc2\xb3";
}

bool is_forbidden_byte(unsigned char c) {
  // Bytes below 0x80 are whole code points in UTF-8 and never part of a
  // longer sequence, so a byte-wise test is the same as one per character.
  constexpr std::string_view k_forbidden = "\"*:<>?|";
  return c < 0x20 || k_forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

/// Whether Windows opens each element of `relative` (backslash-separated)
/// under the very name given: a colon makes a drive or a stream of it, and
/// trailing dots and spaces are dropped.
bool names_as_written_on_windows(std::string_view relative) {
  if (relative.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start < relative.size()) {
    auto end = relative.find('\\', start);
    if (end == std::string_view::npos) end = relative.size();
    const char last = relative[end - 1];
    if (last == '.' || last == ' ') return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool is_valid_filename(std::string_view name) {
  if (name.empty()) return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // front() and back() need at least one character; the empty test above guarantees it.
  if (name.front() == '.' || name.back() == '.' || name.back() == ' ') return false;
  if (std::any_of(name.begin(), name.end(), [](char c) { return is_forbidden_byte(static_cast<unsigned char>(c)); })) {
    return false;
  }
  return !is_reserved_device(name.substr(0, name.find('.')));
}

bool is_path_within_dir(std::string_view dir, std::string_view path) {
  return is_path_within_dir(dir, path, fs::k_native_style);
}

bool is_path_within_dir(std::string_view dir, std::string_view path, fs::PathStyle style) {
  const char sep = fs::separator(style);
  std::string prefix = fs::clean_path(dir, style);
  if (!prefix.ends_with(sep)) prefix += sep;
  const std::string cleaned = fs::clean_path(path, style);
  // Only a root keeps its separator when cleaned; it is not inside itself.
  if (cleaned.size() <= prefix.size() || !cleaned.starts_with(prefix)) return false;
  return style != fs::PathStyle::windows || names_as_written_on_windows(std::string_view(cleaned).substr(prefix.size()));
}

std::string_view file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (name.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return name.substr(dot);
}

bool has_mirrored_extension(std::string_view name) {
  const auto ext = file_extension(name);
  return ext == ".md" || ext == ".js" || ext == ".css" || ext == ".json";
}

bool crosses_symlink(const std::string& root, std::string_view relative) {
  std::string path = root;
  std::size_t start = 0;
  // Each element the system sees: on Windows a backslash parts them too.
  const char separators[] = {'/', fs::separator(), '\0'};
  while (start <= relative.size()) {
    auto end = relative.find_first_of(separators, start);
    if (end == std::string_view::npos) end = relative.size();
    if (end > start) {
      path = fs::join(path, relative.substr(start, end - start));
      if (fs::kind_of(path) == fs::Kind::symlink) return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace nuvrel::mirror
