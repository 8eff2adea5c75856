// journal [date] / journal add / journal navigate: a day's journal page.

#include "base/json_read.h"
#include "base/platform.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <fmt/format.h>

#include <ctime>

namespace nuvrel::cli {

namespace {

struct JournalPage {
  std::string guid;
  std::string name;
  std::string date;
  std::string content_markdown;
};

// Gives nothing when the text is not an object or get() rejects a field. An absent field is not
// rejected: the tests show a page without "date", which leaves `date` empty.
std::optional<JournalPage> parse_journal_page(std::string_view text) {
  using base::json_read::get;
  auto o = parse_object(text);
  JournalPage page;
  if (!o || !get(*o, "guid", page.guid) || !get(*o, "name", page.name) || !get(*o, "date", page.date) ||
      !get(*o, "content_markdown", page.content_markdown)) {
    return std::nullopt;
  }
  return page;
}

/// The local calendar date, YYYY-MM-DD.
std::string today() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = base::platform::local_time(now);
  // tm_year counts from 1900 and tm_mon from 0: 125, 5 and 15 print as 2025-06-15.
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

/// 2025-06-15 and anything else of that shape; the browser app judges the rest.
bool looks_like_date(std::string_view word) { return word.size() == 10 && word[4] == '-' && word[7] == '-'; }

void print_journal_page(const CommandDeps& deps, const JournalPage& page, const std::string& date) {
  const auto& s = term::styles();
  print(deps, "\n  " + s.heading(page.name.empty() ? date : page.name) + "  " + s.dim(page.guid) + "\n\n");
  if (page.content_markdown.empty()) return;
  std::string lines;
  std::string_view rest = page.content_markdown;
  // Indents line by line. "# Day\n- a" becomes "  # Day" and "  - a"; with no newline left,
  // substr() takes the whole rest and the loop ends. Text ending in a newline yields one last line
  // of two spaces.
  for (;;) {
    const auto end = rest.find('\n');
    lines.append("  ").append(rest.substr(0, end)).append("\n");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  print(deps, lines + "\n");
}

void run_journal(const CommandDeps& deps, const std::string& user, const Words& args) {
  // The word goes out as typed, without a shape check; with one argument at most it can be nothing
  // but the date.
  const std::string date = args.empty() ? today() : args[0];
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"date", date}};
  set_if_not_empty(arguments, "user", user);
  // The page printer needs content_markdown, so the plain form asks for "markdown"; "structured"
  // goes with --json, where the answer need not have the shape of a page.
  arguments["format"] = deps.global.json ? "structured" : "markdown";
  call_and_show(deps, "get_journal_page", arguments, parse_journal_page,
                [&](const JournalPage& page) { print_journal_page(deps, page, date); });
}

void run_journal_add(const CommandDeps& deps, const Words& args) {
  const std::string workspace = resolve_workspace(deps);
  // A first word not shaped like a date is content. `add 2025-06-15 Met Ann` stores "Met Ann" on
  // that day; in `add 2025/06/15 notes` the first word has ten characters but no dash at index 4,
  // so both words go under today.
  const bool dated = !args.empty() && looks_like_date(args[0]);
  const std::string date = dated ? args[0] : today();
  std::string markdown = join_words(args, " ", dated ? 1 : 0);
  // Piped input is read only when no words are left, so words win over a pipe. At a terminal the
  // read comes back empty instead of waiting, and the next check ends the command.
  if (markdown.empty()) markdown = read_piped_or_exit(deps);
  if (markdown.empty()) fail_command(deps, "No content provided. Pass as arguments or pipe via stdin.");
  call_and_confirm(deps, "add_to_journal", {{"workspace", workspace}, {"date", date}, {"markdown", markdown}},
                   "Added to journal for " + date);
}

void run_journal_navigate(const CommandDeps& deps, const Words& args) {
  const std::string date = args.empty() ? today() : args[0];
  call_or_exit(deps, "navigate_to_journal", {{"workspace", resolve_workspace(deps)}, {"date", date}});
  // Names the date even when it was left out, so a script learns which day was opened.
  if (deps.global.json) return print_confirmation(deps, "navigated", "date", date);
  print_success(deps, "Navigated to journal " + date);
}

}  // namespace

void register_journal_commands(Command& root, CommandDeps& deps) {
  // Owned by `root` because the action captures it before `journal` exists. A local would be gone
  // when the command runs.
  auto& user = root.own<std::string>();
  auto& journal = root.add({
      .use = "journal [date]",
      .short_help = "Show or manage journal pages",
      .long_help = "Show a journal page's content. Defaults to today's date.\n"
                   "Date format: YYYY-MM-DD (e.g. 2025-06-15)\n\n"
                   "By default, displays the journal as simplified markdown.\n"
                   "Use --json to get the full structured data including line item GUIDs,\n"
                   "types, meta properties, and file attachment blob GUIDs.\n\n"
                   "Use 'journal add' to append content.\n"
                   "Use 'journal navigate' to open in the Nuvrel UI.",
      .args = PositionalRule::at_most(1),
      .action = [&deps, &user](const Words& args) { run_journal(deps, user, args); },
  });
  journal.option("--user", user, "User GUID or name");
  // No argument rule, since the content may be several words or none at all when it is piped.
  journal.add({
      .use = "add [date] <markdown>",
      .short_help = "Append content to a journal page",
      .long_help = "Append markdown content to a journal page. Date defaults to today.\n"
                   "Content can be provided as arguments or piped via stdin.\n\n"
                   "Examples:\n"
                   "  nuvrel journal add \"Met with client about Q3 plans\"\n"
                   "  nuvrel journal add 2025-06-15 \"# Meeting Notes\"\n"
                   "  echo \"Some notes\" | nuvrel journal add",
      .action = [&deps](const Words& args) { run_journal_add(deps, args); },
  });
  journal.add({
      .use = "navigate [date]",
      .short_help = "Navigate to journal page in Nuvrel UI",
      .args = PositionalRule::at_most(1),
      .action = [&deps](const Words& args) { run_journal_navigate(deps, args); },
  });
}

}  // namespace nuvrel::cli
