#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

/// The output routines every command uses; all write to standard output
/// (tests pass another stream).
namespace nuvrel::term {

using Row = std::vector<std::string>;

/// Aligned table by display width; "  (none)" when there are no rows.
void print_table(const Row& headers, const std::vector<Row>& rows, std::FILE* out = stdout);

/// Re-indents a JSON document (two spaces, sorted keys); prints other text unchanged.
void print_json(std::string_view text, std::FILE* out = stdout);

/// "  ✗ " in the error style, then the message.
void print_error(std::string_view message, std::FILE* out = stdout);

/// "  ✓ " in the success style, then the message.
void print_ok(std::string_view message, std::FILE* out = stdout);

/// Writes text unchanged (so all output of a command goes one way).
void print(std::string_view text, std::FILE* out = stdout);

}  // namespace nuvrel::term
