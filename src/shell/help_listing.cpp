/*
 * Builds the help text as one string and leaves printing to the caller. Two fixed sections, on
 * usage and built-in words, come before a table drawn from the command tree. Styles are fetched on
 * each call, so the result follows the colour profile in force at that moment.
 */
#include "shell/help_listing.h"

#include "base/text.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::shell {

namespace {

std::string name_with_aliases(const cli::Command& cmd) {
  std::string name = cmd.name();
  const auto& aliases = cmd.spec().aliases;
  if (aliases.empty()) return name;
  name += " (";
  for (std::size_t i = 0; i < aliases.size(); ++i) name += (i ? ", " : "") + aliases[i];
  return name + ")";
}

/// `text` styled, padded with spaces to `width` visible columns.
std::string padded(const term::Style& style, const std::string& text, std::size_t width) {
  // The width is measured on the unstyled text. Text wider than the column gets no padding; the
  // comparison keeps the unsigned subtraction from wrapping to a huge count.
  const std::size_t shown = base::text::display_width(text);
  return style(text) + std::string(shown < width ? width - shown : 0, ' ');
}

}  // namespace

std::string help_listing(const cli::Command& root) {
  const auto& s = term::styles();
  std::string out = "\n" + s.heading("  Interactive Commands") + "\n\n";
  out += "  All CLI commands work here without the 'nuvrel' prefix.\n";
  out += "  Examples:\n";
  for (const char* example : {"    workspace list", "    page show <guid>", "    search \"meeting notes\"", "    journal"})
    out += s.hint(example) + "\n";
  out += "\n" + s.heading("  Built-in") + "\n\n";
  // Each description carries its own leading spaces, so a renamed word needs them adjusted: help
  // with ten and clear with nine both fill 14 columns.
  const std::pair<const char*, const char*> built_ins[] = {
      {"help", "          Show this help"},
      {"help <command>", "  Show help for a specific command"},
      {"clear", "         Clear screen"},
      {"logo", "          Replay the startup animation"},
      {"exit", "          Quit (also: quit, Ctrl-D)"},
  };
  for (const auto& [name, text] : built_ins) out += "  " + s.bold(name) + text + "\n";
  out += "\n" + s.heading("  Available Commands") + "\n\n";
  for (const cli::Command* cmd : root.children()) {
    if (cmd->name() == "mcp" || cmd->name() == "completion") continue;
    out += fmt::format("  {} {}\n", padded(s.bold, name_with_aliases(*cmd), 28), cmd->spec().short_help);
  }
  return out + "\n";
}

}  // namespace nuvrel::shell
