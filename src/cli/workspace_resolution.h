#pragma once

#include "cli/tool_results.h"

#include <string>
#include <string_view>
#include <vector>

/// Finding a workspace or collection by what the user typed, and listing
/// the choices when that fails.
namespace nuvrel::cli {

struct CommandDeps;

/// The first entry, in the order given, whose GUID equals `typed` exactly
/// or whose name equals it under simple case folding. None when there is no
/// such entry, and also when that first entry has no GUID to store.
const NamedEntry* find_match(const std::vector<NamedEntry>& entries, std::string_view typed);

/// A message through print_error, a blank line, "  <guid>  <name>" per
/// entry with the GUID dimmed, and a blank line.
void print_error_with_choices(const CommandDeps& deps, std::string_view message,
                              const std::vector<NamedEntry>& entries);

}  // namespace nuvrel::cli
