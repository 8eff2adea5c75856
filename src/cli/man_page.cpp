/*
 * Renders the whole command tree as one roff page by appending strings. The page renderer flattens
 * the tree into entries, splits the first entry's options into global and root-only ones, then
 * writes fixed sections around one subsection per remaining entry. Names and help texts of
 * commands and options go through roff_escape once, at the point where they are placed between
 * macros, while the macros are written raw. Roff recognises a macro only at the start of a line,
 * so the helpers that produce whole lines end their output with a newline.
 */
#include "cli/man_page.h"

#include "base/text.h"
#include "cli/command_index.h"

#include <fmt/format.h>
#include <utf8proc.h>

namespace nuvrel::cli {
namespace {

// Decodes the UTF-8 sequence at `i`; a byte that starts none reads as
// U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  utf8proc_int32_t cp = 0;
  // The remaining length bounds the decoder, so a sequence cut off by the end of the text gives an
  // error instead of a read past it. `i` must be below the size.
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // Moving on by one byte guarantees progress and retries at the next one: a text ending in E2 80
  // reads as two U+FFFD, one for each byte.
  if (n <= 0) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

// The command as typed: the program's name, then the path below the root.
std::string command_line(const ManPageInfo& info, const Words& path) {
  return path.empty() ? info.program : info.program + " " + join_path(path);
}

// The words after the name in the use line ("<guid|name>", "[script]").
std::string_view use_arguments(const Command& cmd) {
  // Splits at the first space, so "show <guid|name>" gives "<guid|name>" and a use line of one
  // word gives an empty view. The result points into the use string and is no copy.
  const std::string& use = cmd.spec().use;
  const auto space = use.find(' ');
  return space == std::string::npos ? std::string_view{} : std::string_view(use).substr(space + 1);
}

// The font switches are raw roff and only the names are escaped: "-p,--port" bound to an integer
// becomes \fB\-p\fR, \fB\-\-port\fR \fIint\fR. A flag has an empty label and ends after its long
// name.
std::string option_heading(const Option& o) {
  std::string out;
  if (!o.short_name().empty()) out += "\\fB" + roff_escape("-" + o.short_name()) + "\\fR, ";
  out += "\\fB" + roff_escape("--" + o.long_name()) + "\\fR";
  if (const auto value = o.value_label(); !value.empty()) out += " \\fI" + roff_escape(value) + "\\fR";
  return out;
}

std::string option_items(const std::vector<const Option*>& options) {
  std::string out;
  for (const Option* o : options) {
    // .TP takes the next line as the tag and what follows as the indented body, so the heading has
    // to stay on one line. The default note is escaped with the help because a default may hold
    // minus signs or backslashes too.
    out += ".TP\n" + option_heading(*o) + "\n" + roff_escape(o->help() + o->default_note()) + "\n";
  }
  return out;
}

// Whether a help line ends a sentence or a label: the next line starts a
// line of its own rather than continuing a wrapped one.
bool ends_statement(std::string_view line) {
  line = base::text::trim(line);
  return !line.empty() && std::string_view(".:)!?").find(line.back()) != std::string_view::npos;
}

// Help text as roff: blank lines separate paragraphs, runs of indented lines
// (examples, configuration snippets) keep their layout, lines that end a
// statement keep their break, and the other (wrapped) lines are filled.
std::string help_text(std::string_view text) {
  // The flags carry state from line to line: whether a no-fill block is open, whether .PP was
  // written for the current paragraph, and whether the previous text line asked for a break.
  std::string out;
  bool verbatim = false;
  bool paragraph_open = false;
  bool break_before = false;
  std::size_t start = 0;
  // With `<=` an empty last piece is visited as well. It counts as blank and adds no text, so
  // empty input gives an empty result.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const bool blank = base::text::trim(line).empty();
    const bool indented = !blank && (line.front() == ' ' || line.front() == '\t');
    // Blank lines close the block too, so an example with a blank line in the middle becomes two
    // blocks, the second after a new .PP.
    if (verbatim && !indented) {
      out += ".fi\n.RE\n";
      verbatim = false;
    }
    if (blank) {
      // .PP is written only when the next text line arrives, so several blank lines act as one and
      // trailing ones leave no empty paragraph.
      paragraph_open = false;
      continue;
    }
    if (!paragraph_open) {
      out += ".PP\n";
      // An indented line needs no .br here, because the .RS that opens its block already breaks
      // the line.
      paragraph_open = true;
    } else if (break_before && !verbatim && !indented) {
      out += ".br\n";
    }
    break_before = ends_statement(line);
    if (indented && !verbatim) {
      out += ".RS 4\n.nf\n";
      verbatim = true;
    }
    // Filled lines lose their indentation; verbatim ones keep theirs past
    // the block's own, which the first line sets.
    out += roff_escape(verbatim ? line : base::text::trim(line)) + "\n";
  }
  // Text that ends inside an indented run has no later line to close it; left open, no-fill mode
  // and the indent would spill into the sections after it.
  if (verbatim) out += ".fi\n.RE\n";
  return out;
}

std::string command_section(const Command& root, const CommandEntry& entry, const ManPageInfo& info) {
  const Command& cmd = *entry.command;
  const auto& spec = cmd.spec();
  const std::string line = command_line(info, entry.path);
  // The quotes make a command line of several words a single argument of .SS.
  std::string out = ".SS \"" + roff_escape(line) + "\"\n";
  if (cmd.runnable()) {
    std::string usage = "\\fB" + roff_escape(line) + "\\fR";
    if (const auto args = use_arguments(cmd); !args.empty()) usage += " " + roff_escape(args);
    out += ".PP\n" + usage + "\n";
  }
  // A command that runs and also has children shows both forms, one below the other in the same
  // paragraph. A mere group shows only this one.
  if (!cmd.children().empty()) out += ".br\n\\fB" + roff_escape(line) + "\\fR \\fIcommand\\fR\n";
  if (!spec.aliases.empty()) {
    std::string aliases;
    for (const auto& alias : spec.aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
    out += ".br\nAliases: " + roff_escape(aliases) + "\n";
  }
  out += help_text(spec.long_help.empty() ? spec.short_help : spec.long_help);
  std::vector<const Option*> local;
  // Global options and --help are described once in the OPTIONS section, so repeating them under
  // each command is avoided here.
  for (const Option* o : entry.options)
    if (!is_global_option(root, o) && o->long_name() != "help") local.push_back(o);
  if (!local.empty()) out += ".PP\nOptions:\n.RS 4\n" + option_items(local) + ".RE\n";
  const auto children = cmd.children();
  if (!children.empty()) {
    std::string names;
    for (const Command* child : children) names += (names.empty() ? "" : ", ") + child->name();
    out += ".PP\nCommands: " + roff_escape(names) + ".\n";
  }
  return out;
}

}  // namespace

// Escaping is not idempotent: "-" becomes \- and a second pass would turn that into \e\-. Callers
// must pass plain text, never finished roff.
std::string roff_escape(std::string_view text) {
  std::string out;
  // The loop header does not advance `i`: the branch for bytes outside ASCII moves it over a whole
  // sequence, the others by one byte.
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Judged by the output, so the beginning of `text` counts as a line start even if the caller
    // inserts it mid-line. The \& added then prints nothing.
    const bool line_start = out.empty() || out.back() == '\n';
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Roff wants at least four hex digits: U+00E9 gives \[u00E9], while U+1F600 uses five.
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(next_code_point(text, i)));
      continue;
    }
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare "-" may be typeset as a hyphen, which would spoil options copied from the page.
      out += "\\-";
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

std::string render_man_page(const Command& root, const ManPageInfo& info) {
  // The first entry has to be the root's own: its options are split below, and the COMMANDS loop
  // starts at index 1 to leave it out.
  const auto entries = index_commands(root);
  std::vector<const Option*> global;
  std::vector<const Option*> root_only;
  for (const Option* o : entries.front().options) {
    if (o->long_name() == "help") continue;
    (is_global_option(root, o) ? global : root_only).push_back(o);
  }
  std::string upper = info.program;
  // Only ASCII letters change, whatever the locale, so the bytes of a UTF-8 sequence stay intact.
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const std::string program = roff_escape(info.program);

  std::string page = fmt::format(".TH {} 1 \"{}\" \"{} {}\" \"User Commands\"\n", roff_escape(upper), info.date,
                                 program, roff_escape(info.version));
  // Option names and paths read better whole than hyphenated.
  page += ".nh\n";
  // The form "name \- summary" on one line is what whatis and apropos index.
  page += ".SH NAME\n" + program + " \\- " + roff_escape(root.spec().short_help) + "\n";
  page += ".SH SYNOPSIS\n.B " + program + "\n[\\fIoptions\\fR]\n.br\n.B " + program +
          "\n\\fIcommand\\fR [\\fIarguments\\fR] [\\fIoptions\\fR]\n";
  page += ".SH DESCRIPTION\n" + help_text(root.spec().long_help.empty() ? root.spec().short_help : root.spec().long_help);
  if (root.name() != info.program)
    page += ".PP\nThe program's own help texts and examples call the root command \\fB" + roff_escape(root.name()) +
            "\\fR; it is the installed \\fB" + program + "\\fR.\n";
  // The help option was dropped from both lists above, so its entry is written by hand after the
  // global ones, inside the same indent.
  page += ".SH OPTIONS\n.PP\nEvery command accepts these options, before or after its name:\n.RS 4\n" +
          option_items(global) + ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help of the command.\n.RE\n";
  if (!root_only.empty())
    page += ".PP\nRun without a command, " + program + " also takes:\n.RS 4\n" + option_items(root_only) + ".RE\n";
  page += ".SH COMMANDS\n";
  for (std::size_t i = 1; i < entries.size(); ++i) page += command_section(root, entries[i], info);
  page += ".SH EXIT STATUS\n"
          "0 on success and after showing help; 1 when a command fails, when the command line cannot be parsed,\n"
          "and when the hub cannot start.\n"
          "\\fBrun\\fR ends with the status of the script it ran.\n";
  page += ".SH ENVIRONMENT\n"
          ".TP\n.B XDG_CONFIG_HOME\n"
          "Where the \\fInuvrel\\fR folder of the configuration lives; \\fI~/.config\\fR when unset or relative.\n"
          ".TP\n.B NO_COLOR\n"
          "When set and not empty, output is plain text, as with \\fB\\-\\-no\\-color\\fR.\n"
          "Colours are also off when standard output is not a terminal or \\fBTERM\\fR is \\fIdumb\\fR.\n";
  page += ".SH FILES\n"
          ".TP\n.I $XDG_CONFIG_HOME/nuvrel/context.json\n"
          "The default workspace and collection set with \\fBuse\\fR and cleared with \\fBcontext clear\\fR.\n"
          ".TP\n.I $XDG_CONFIG_HOME/nuvrel/history\n"
          "The interactive shell's history.\n"
          ".TP\n.I " + program + ".service\n"
          "A systemd user unit that runs the hub without the interactive shell:\n"
          "\\fBsystemctl \\-\\-user enable \\-\\-now " + program + "\\fR.\n";
  page += ".SH SEE ALSO\n"
          "The README in the package's documentation shows how to connect AI agents and the browser.\n";
  return page;
}

}  // namespace nuvrel::cli
