/*
 * Formats tables, JSON and status messages and writes them through print, which flushes after each
 * call. A table is measured first, then built as one string and written at once. Colours come from
 * the shared styles(), so the current profile decides whether escape sequences appear.
 */
#include "term/output.h"

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "term/style.h"

#include <algorithm>

namespace nuvrel::term {

namespace {

constexpr std::string_view k_rule = "\u2500";

/// `cell` padded on the right with spaces to `width` terminal columns.
void append_padded(std::string& line, std::string_view cell, std::size_t width) {
  line.append(cell);
  // A cell wider than the column is kept whole; the check also stops the unsigned subtraction from
  // wrapping round.
  const std::size_t used = base::text::display_width(cell);
  if (used < width) line.append(width - used, ' ');
}

std::vector<std::size_t> column_widths(const Row& headers, const std::vector<Row>& rows) {
  std::vector<std::size_t> widths;
  widths.reserve(headers.size());
  for (const auto& h : headers) widths.push_back(base::text::display_width(h));
  for (const auto& row : rows) {
    // Cells beyond the headers have no column, and a short row leaves the other widths alone.
    // print_table applies the same bound, so widths[i] stays in range.
    const std::size_t n = std::min(row.size(), headers.size());
    for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], base::text::display_width(row[i]));
  }
  return widths;
}

}  // namespace

void print(std::string_view text, std::FILE* out) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void print_table(const Row& headers, const std::vector<Row>& rows, std::FILE* out) {
  const Styles& s = styles();
  if (rows.empty()) {
    print(s.hint("  (none)") + "\n", out);
    return;
  }
  const std::vector<std::size_t> widths = column_widths(headers, rows);
  std::string header = "  ";
  std::string rule = "  ";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    append_padded(header, headers[i], widths[i]);
    header += "  ";
    // The rule character takes several bytes, so it is appended once per column instead of being
    // used as a fill character.
    for (std::size_t k = 0; k < widths[i]; ++k) rule += k_rule;
    rule += "  ";
  }
  std::string text = s.heading(header) + "\n" + s.dim(rule) + "\n";
  for (const auto& row : rows) {
    text += "  ";
    const std::size_t n = std::min(row.size(), headers.size());
    for (std::size_t i = 0; i < n; ++i) {
      append_padded(text, row[i], widths[i]);
      text += "  ";
    }
    text += '\n';
  }
  print(text, out);
}

void print_json(std::string_view text, std::FILE* out) {
  auto parsed = base::json_read::parse(text);
  // Text that does not parse, such as a plain server message, is still shown, with a line feed
  // added.
  if (!parsed) {
    print(std::string(text) + "\n", out);
    return;
  }
  print(base::to_json(*parsed, "  ") + "\n", out);
}

void print_error(std::string_view message, std::FILE* out) {
  print(styles().error("  \u2717 ") + std::string(message) + "\n", out);
}

void print_ok(std::string_view message, std::FILE* out) {
  print(styles().success("  \u2713 ") + std::string(message) + "\n", out);
}

}  // namespace nuvrel::term
