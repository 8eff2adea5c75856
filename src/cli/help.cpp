/*
 * Builds the help and usage text of a command as one string. render_help puts the description in
 * front of render_usage, which assembles the sections in a fixed order: usage lines, aliases,
 * subcommands, flags, global flags and a closing hint. Helpers lay out the columns and sort
 * options into sections, and styling is applied only when the caller asks for it.
 */
#include "cli/help.h"

#include "base/text.h"
#include "cli/command.h"
#include "term/style.h"

#include <fmt/format.h>

#include <algorithm>

namespace nuvrel::cli {
namespace {

// Spaces between the names column and the help column.
constexpr std::size_t k_column_gap = 3;

// With `styled` off the text passes through unchanged, so both outputs share the same layout code.
struct Painter {
  bool styled;
  std::string heading(std::string_view s) const {
    return styled ? term::styles().heading(s) : std::string(s);
  }
  std::string name(std::string_view s) const { return styled ? term::styles().bold(s) : std::string(s); }
};

std::string pad(std::string_view s, std::size_t width) {
  const std::size_t w = base::text::display_width(s);
  // The comparison comes first because the sizes are unsigned: subtracting a larger width would
  // wrap to a huge count. Text that is already wide enough is returned as it is, never cut.
  return std::string(s) + std::string(w < width ? width - w : 0, ' ');
}

// Two passes: the first builds the left column and finds its widest entry, the second pads to
// that. With "      --verbose" (15 columns) and "  -p, --port" (12), help starts after 18 columns,
// so the second line gets 6 spaces.
std::string flag_lines(const std::vector<const Option*>& options) {
  std::vector<std::string> left;
  std::size_t width = 0;
  for (const Option* o : options) {
    // The six spaces take the place of "  -p, ", so long names line up whether or not there is a
    // short one.
    std::string l = o->short_name().empty() ? "      --" + o->long_name()
                                            : "  -" + o->short_name() + ", --" + o->long_name();
    if (const auto value = o->value_label(); !value.empty()) l += " " + value;
    width = std::max(width, base::text::display_width(l));
    left.push_back(std::move(l));
  }
  std::string out;
  for (std::size_t i = 0; i < options.size(); ++i)
    out += pad(left[i], width + k_column_gap) + options[i]->help() + options[i]->default_note() + "\n";
  return out;
}

std::string command_lines(const std::vector<const Command*>& children, const Painter& paint) {
  // Measured on the plain names, before styling adds characters that take up no column.
  std::size_t width = 0;
  for (const Command* c : children) width = std::max(width, base::text::display_width(c->name()));
  std::string out;
  for (const Command* c : children)
    out += "  " + paint.name(c->name()) + std::string(width - c->name().size() + k_column_gap, ' ') +
           c->spec().short_help + "\n";
  return out;
}

// The options that apply to `cmd`, split into its own flags (with those
// inherited from groups above it) and the root's, which every command takes.
struct FlagSections {
  std::vector<const Option*> flags;
  std::vector<const Option*> global;
};

// Climbs to the root first, since the split depends on who owns an option. At the root itself, its
// persistent options are global and its others are plain flags. Below it, the command's own
// options are flags, and an inherited one is global only if the root owns it.
FlagSections flag_sections(const Command& cmd) {
  const Command* root = &cmd;
  while (root->parent()) root = root->parent();
  FlagSections out;
  for (const Option* o : cmd.options())
    (root == &cmd && o->is_persistent() ? out.global : out.flags).push_back(o);
  for (const Option* o : cmd.inherited_options()) (root->owns(o) ? out.global : out.flags).push_back(o);
  // Only this section is sorted here; the global one keeps the order in which the options were
  // collected.
  std::ranges::sort(out.flags, {}, &Option::long_name);
  return out;
}

std::string join_aliases(const Command& cmd) {
  std::string out = cmd.name();
  for (const auto& alias : cmd.spec().aliases) out += ", " + alias;
  return out;
}

}  // namespace

std::string render_usage(const Command& cmd, bool styled) {
  const Painter paint{styled};
  const auto children = cmd.children();
  std::string out = paint.heading("Usage:") + "\n";
  // A group that cannot run by itself gets just the "[command]" line, and a runnable command with
  // subcommands gets both.
  if (cmd.runnable()) out += "  " + cmd.use_line() + "\n";
  if (!children.empty()) out += "  " + cmd.path() + " [command]\n";
  out += "\n";
  if (!cmd.spec().aliases.empty()) out += paint.heading("Aliases:") + "\n  " + join_aliases(cmd) + "\n\n";
  if (!children.empty())
    out += paint.heading("Available Commands:") + "\n" + command_lines(children, paint) + "\n";
  const auto sections = flag_sections(cmd);
  // This heading is printed even when the list is empty, unlike the other optional sections.
  out += paint.heading("Flags:") + "\n" + flag_lines(sections.flags) + "\n";
  if (!sections.global.empty())
    out += paint.heading("Global Flags:") + "\n" + flag_lines(sections.global) + "\n";
  // Each section ends with a blank line. Before the hint it serves as a separator; without
  // subcommands the last line feed is removed, so the text ends in exactly one.
  if (!children.empty())
    out += fmt::format("Use \"{} [command] --help\" for more information about a command.\n", cmd.path());
  else
    out.pop_back();  // no blank line at the very end
  return out;
}

std::string render_help(const Command& cmd, bool styled) {
  const auto& spec = cmd.spec();
  // Trimmed so that exactly one blank line separates it from the usage, however the text was
  // written. With neither a long nor a short help, the output starts at the usage.
  std::string about(base::text::trim(spec.long_help.empty() ? spec.short_help : spec.long_help));
  if (!about.empty()) about += "\n\n";
  return about + render_usage(cmd, styled);
}

}  // namespace nuvrel::cli
