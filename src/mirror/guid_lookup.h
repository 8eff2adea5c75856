#pragma once

#include <string>
#include <string_view>

/// Finding a record's markdown file by the GUID in its front matter.
namespace nuvrel::mirror {

/// The value of the first "guid: " line of the front matter: the content
/// starts with "---\n" and the block ends at the first "\n---" from byte 4
/// on. Verbatim (no trimming, a carriage return stays); "" when there is
/// no block or no such line with a value.
std::string extract_guid_from_frontmatter(std::string_view content);

/// The name of the first ".md" file (in byte order) directly in `dir` whose
/// front matter carries `guid`; "" when none does. Only regular files are
/// read: a symbolic link is never followed.
std::string find_file_by_guid_in_dir(const std::string& dir, std::string_view guid);

/// "<directory>/<file>" for the first hit in the directories directly under
/// `root` (byte order; "files" and "trashed" left out, links not followed);
/// "" when none holds the GUID.
std::string find_file_by_guid_in_collections(const std::string& root, std::string_view guid);

}  // namespace nuvrel::mirror
