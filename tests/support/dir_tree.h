#pragma once

#include <map>
#include <string>

namespace nuvrel::test {

/// Everything under a directory, for comparing a whole tree with what it
/// should be: relative path ("a/b.md", always with "/") → the file's bytes;
/// a directory appears as its path with a trailing "/" and no bytes, so that
/// an empty or a missing one shows. Links are listed with "-> target" as
/// their content and not followed.
using DirTree = std::map<std::string, std::string>;

DirTree read_tree(const std::string& root);

/// How `got` differs from `want`, one line per path ("missing", "not
/// expected", or where the bytes first differ), or "" when they are equal:
/// a readable failure message for trees that hold large files.
std::string tree_difference(const DirTree& got, const DirTree& want);

}  // namespace nuvrel::test
