/*
 * Reads a directory into a sorted map and describes how two such maps differ. read_tree() turns
 * each entry into a path and a content string, so tree_difference() needs no file access and can
 * also compare against a map written by hand.
 */
#include "support/dir_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nuvrel::test {

namespace {

namespace stdfs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string bytes_of(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

DirTree read_tree(const std::string& root) {
  DirTree tree;
  std::error_code ec;
  // Errors end the walk instead of throwing: a root that does not exist gives an empty tree, and a
  // failed step returns what was collected so far.
  for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    // Tested first because is_directory() follows links, so a link to a directory would otherwise
    // be listed as a directory.
    if (it->is_symlink()) {
      tree[rel] = "-> " + stdfs::read_symlink(it->path()).generic_string();
    } else if (it->is_directory()) {
      tree[rel + "/"] = "";
    } else {
      tree[rel] = bytes_of(it->path());
    }
  }
  return tree;
}

std::string tree_difference(const DirTree& got, const DirTree& want) {
  std::string out;
  for (const auto& [path, bytes] : want) {
    const auto it = got.find(path);
    if (it == got.end()) {
      out += path + ": missing\n";
      continue;
    }
    if (it->second == bytes) continue;
    // Stops at the end of the shorter side, so the offset is valid for substr on both. Got "ab"
    // and want "abc" give offset 2, showing "" instead of "c".
    const auto [at, ignored] = std::mismatch(bytes.begin(), bytes.end(), it->second.begin(), it->second.end());
    const auto offset = static_cast<std::size_t>(at - bytes.begin());
    out += path + ": " + std::to_string(it->second.size()) + " bytes instead of " + std::to_string(bytes.size()) +
           ", the first difference at byte " + std::to_string(offset) + ": \"" +
           it->second.substr(offset, 60) + "\" instead of \"" + bytes.substr(offset, 60) + "\"\n";
  }
  for (const auto& [path, bytes] : got) {
    if (!want.contains(path)) out += path + ": not expected (" + std::to_string(bytes.size()) + " bytes)\n";
  }
  return out;
}

}  // namespace nuvrel::test
