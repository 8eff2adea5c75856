/*
 * Looks notes up by reading them: the walk over the collection directories runs the
 * single-directory search on each, which parses every candidate's front matter until one matches.
 * Nothing is cached, so each lookup reads the files anew. A directory that can't be listed gives
 * the same empty string as no match, and an unreadable file is passed over.
 */
#include "mirror/guid_lookup.h"

#include "base/files.h"
#include "mirror/path_safety.h"

namespace nuvrel::mirror {

namespace fs = base::files;

std::string extract_guid_from_frontmatter(std::string_view content) {
  if (!content.starts_with("---\n")) return {};
  // Starting at 4 keeps close - 4 from wrapping below zero; in "---\n---" the line feed at index 3
  // therefore closes nothing.
  const auto close = content.find("\n---", 4);
  if (close == std::string_view::npos) return {};
  std::string_view block = content.substr(4, close - 4);
  constexpr std::string_view k_key = "guid: ";
  while (!block.empty()) {
    const auto end = block.find('\n');
    const auto line = block.substr(0, end);
    // A bare "guid: " is passed over, so a later line with a value still counts.
    if (line.size() > k_key.size() && line.starts_with(k_key)) return std::string(line.substr(k_key.size()));
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return {};
}

std::string find_file_by_guid_in_dir(const std::string& dir, std::string_view guid) {
  auto entries = fs::list_dir(dir);
  if (!entries) return {};
  for (const auto& entry : *entries) {
    if (entry.kind != fs::Kind::file || file_extension(entry.name) != ".md") continue;
    auto content = fs::read_file(fs::join(dir, entry.name));
    if (content && extract_guid_from_frontmatter(*content) == guid) return entry.name;
  }
  return {};
}

std::string find_file_by_guid_in_collections(const std::string& root, std::string_view guid) {
  auto entries = fs::list_dir(root);
  if (!entries) return {};
  for (const auto& entry : *entries) {
    if (entry.kind != fs::Kind::directory || entry.name == "files" || entry.name == "trashed") continue;
    auto name = find_file_by_guid_in_dir(fs::join(root, entry.name), guid);
    if (!name.empty()) return entry.name + "/" + name;
  }
  return {};
}

}  // namespace nuvrel::mirror
