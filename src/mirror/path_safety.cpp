/*
 * Tests names and paths that come from outside before the mirror uses them under its root. The
 * string checks work on the text alone, while crosses_symlink looks at the disk, so its answer
 * describes only the moment of the call. has_mirrored_extension builds on file_extension;
 * otherwise the functions are independent, share no state and may be called in any order.
 */
#include "mirror/path_safety.h"

#include "base/files.h"

#include <algorithm>
#include <array>

namespace nuvrel::mirror {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Expects the part before the first dot, so "nul.tar.gz" arrives as "nul" and matches. The length
// must be exactly four for the numbered devices, which lets "COM10" through, and the digit range
// starts at 1, which lets "COM0" through.
bool is_reserved_device(std::string_view stem) {
  std::string upper(stem);
  std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

bool is_forbidden_byte(unsigned char c) {
  // Bytes below 0x80 are whole code points in UTF-8 and never part of a
  // longer sequence, so a byte-wise test is the same as one per character.
  constexpr std::string_view k_forbidden = "\"*:<>?|";
  return c < 0x20 || k_forbidden.find(static_cast<char>(c)) != std::string_view::npos;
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
  std::string prefix = base::files::clean_path(dir);
  // The slash ends the prefix at an element boundary: "/m" becomes "/m/", which "/m2/x" does not
  // start with.
  if (!prefix.ends_with('/')) prefix += '/';
  const std::string cleaned = base::files::clean_path(path);
  // Only the file-system root keeps its slash when cleaned; it is not inside itself.
  return cleaned.size() > prefix.size() && cleaned.starts_with(prefix);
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
  while (start <= relative.size()) {
    // For "a/b" this tests root/a, then root/a/b; start then passes the end and the loop stops.
    // Empty elements, as in "a//b", are skipped.
    auto end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (end > start) {
      path += '/';
      path.append(relative.substr(start, end - start));
      if (base::files::kind_of(path) == base::files::Kind::symlink) return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace nuvrel::mirror
