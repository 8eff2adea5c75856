// page list / show / create / insert / add / navigate / move / trash /
// untrash: the pages (records) of a collection.

#include "base/text.h"
#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

// One object for the whole `page` group: list uses `limit`, move uses `to`, and insert uses the
// rest. Zero and the empty string mean not given; only `type` starts with a value of its own.
struct PageOptions {
  std::int64_t limit = 0;
  std::string type = "text";
  std::string content;
  std::string after;
  std::string parent;
  std::string banner_style;
  std::int64_t heading_size = 0;
  std::string to;
};

void run_page_list(const CommandDeps& deps, std::int64_t limit) {
  // Both the workspace and the collection are needed here, whereas show, insert and the other
  // commands that name a record send no collection.
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"collection", require_collection(deps)}};
  // A limit of zero or less is left out of the call, so the browser app applies whatever it does
  // without one.
  set_if_positive(arguments, "limit", limit);
  call_and_show(
      deps, "list_records", arguments, [](const std::string& text) { return parse_list<NamedEntry>(text, "records"); },
      [&deps](const std::vector<NamedEntry>& records) {
        const auto& s = term::styles();
        std::vector<term::Row> rows;
        // Pages without a title get a placeholder, so the row does not look broken; the GUID
        // beside it still identifies the page.
        for (const auto& r : records) rows.push_back({r.name.empty() ? s.hint("(untitled)") : r.name, r.guid});
        print(deps, "\n");
        print_heading(deps, "  Pages");
        print_table(deps, {"Title", "GUID"}, rows);
        // Counts the entries received, not the pages in the collection: if `--limit 5` yields five
        // records, this says 5 pages however many more there are.
        print(deps, "\n  " + s.hint(fmt::format("{} pages", records.size())) + "\n\n");
      });
}

void run_page_show(const CommandDeps& deps, const std::string& record) {
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"record", record}};
  // The format is named only for --json. Without it the key is absent and the answer is printed as
  // the text it is, with no parsing.
  if (deps.global.json) arguments["format"] = "structured";
  const std::string text = call_or_exit(deps, "get_record", arguments);
  if (printed_as_json(deps, text)) return;
  print_unparsed(deps, text);
}

void run_page_create(const CommandDeps& deps, const Words& args) {
  // The title may be typed without quotes: `page create My new page` gives "My new page". Runs of
  // blanks between unquoted words are lost, because the shell has already split them.
  const std::string title = join_words(args, " ");
  const std::string text = call_or_exit(
      deps, "create_record",
      {{"workspace", resolve_workspace(deps)}, {"collection", require_collection(deps)}, {"title", title}});
  if (printed_as_json(deps, text)) return;
  print_created(deps, text, "Created page " + term::styles().bold(title));
}

void run_page_insert(const CommandDeps& deps, const PageOptions& opts, const std::string& record) {
  // Covers an explicit `--type ""`, since the default in the options is already "text". The
  // checks, the call and the message below use this local value, not opts.type.
  const std::string type = opts.type.empty() ? "text" : opts.type;
  // Refused before any call: these line items cannot hold text.
  if (type == "block" && !opts.content.empty()) {
    fail_command(deps,
                 "--content cannot be used with --type block. A block is a container; add child lineitems using its "
                 "GUID as --parent.");
  }
  if (type == "hr" && !opts.content.empty()) {
    fail_command(deps, "--content cannot be used with --type hr. A horizontal rule has no content.");
  }
  // The type is sent in every case, the other settings only when they were given. Apart from the
  // block and hr rules above, combinations are not checked here, so a heading size with `--type
  // text` is passed on.
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"record", record}, {"type", type}};
  set_if_not_empty(arguments, "content", opts.content);
  set_if_not_empty(arguments, "after", opts.after);
  set_if_not_empty(arguments, "parent", opts.parent);
  set_if_not_empty(arguments, "banner_style", opts.banner_style);
  set_if_positive(arguments, "heading_size", opts.heading_size);
  const std::string text = call_or_exit(deps, "create_line_item", arguments);
  if (printed_as_json(deps, text)) return;
  // Names the type that was sent, so an insert without --type reports a text lineitem.
  print_created(deps, text, "Inserted " + type + " lineitem");
}

void run_page_add(const CommandDeps& deps, const Words& args) {
  // Resolved before stdin is read, so a failure to settle the workspace does not first wait for
  // the piped text.
  const std::string workspace = resolve_workspace(deps);
  // args[0] is the page, so a single word means the markdown is piped in. Otherwise joining starts
  // at index 1 with one line per word: `page add abc "# New" "Text"` sends "# New\nText".
  const std::string markdown = args.size() == 1 ? read_piped_or_exit(deps) : join_words(args, "\n", 1);
  // `page add abc ""` also ends here: it has two words, so stdin is not read, and the joined text
  // is empty.
  if (markdown.empty()) fail_command(deps, "No content provided. Pass as arguments or pipe via stdin.");
  call_and_confirm(deps, "insert_markdown", {{"workspace", workspace}, {"record", args[0]}, {"markdown", markdown}},
                   "Content appended");
}

void run_page_navigate(const CommandDeps& deps, const std::string& record) {
  // The answer is not used; the call matters only for its effect and for ending the command if it
  // fails. What is printed next is built from the argument.
  call_or_exit(deps, "navigate_to_record", {{"workspace", resolve_workspace(deps)}, {"record", record}});
  if (deps.global.json) return print_confirmation(deps, "navigated", "guid", record);
  print_success(deps, "Navigated to " + term::styles().dim(record));
}

/// trash_record / untrash_record and their "Trashed %s" / "Restored %s".
void run_page_bin(const CommandDeps& deps, std::string_view tool, std::string_view done,
                  const std::string& record) {
  // The caller must pass a matching pair, since nothing ties the word in the message to the tool
  // that was called.
  call_and_confirm(deps, tool, {{"workspace", resolve_workspace(deps)}, {"record", record}},
                   std::string(done) + " " + term::styles().dim(record));
}

/// Moves each page on its own: one failure does not stop the others, and
/// the status tells whether any failed.
void run_page_move(const CommandDeps& deps, const std::string& to, const Words& args) {
  const std::string workspace = resolve_workspace(deps);
  // Checked once, ahead of the loop, so a missing target is refused before the first page has
  // moved.
  if (to.empty()) fail_command(deps, "--to is required (target collection name or GUID)");
  std::vector<std::string> moved, errors;
  for (const auto& arg : args) {
    // Trimming lets GUIDs pasted with stray blanks through. An argument with nothing else in it is
    // skipped and counts neither as moved nor as failed.
    const std::string record(base::text::trim(arg));
    if (record.empty()) continue;
    // try_call hands the error back, where call_or_exit would end the command and leave the
    // remaining pages untouched.
    auto text = try_call(deps, "move_record_to_collection",
                          {{"workspace", workspace}, {"record", record}, {"to_collection", to}});
    if (!text) {
      errors.push_back(record + ": " + text.error().message);
      continue;
    }
    // Prefers the GUID the answer reports and falls back to the trimmed argument when the answer
    // has none, so an unexpected answer still counts as a move.
    moved.push_back(parse_string_member(*text, "record_guid").value_or(record));
  }
  // print_report receives both lists and takes the place of everything below, including the throw.
  if (deps.global.json) return print_report(deps, errors, "moved", moved);
  const auto& s = term::styles();
  // Successes come first and failures after them, whatever the order of the arguments. If A and C
  // move and B fails, the output is A, C, the error for B, then "2 page(s) moved", and the exit
  // code is 1.
  for (const auto& m : moved) print_ok_line(deps, "Moved " + s.dim(m) + " → " + to);
  for (const auto& e : errors) print_error_line(deps, e);
  if (!moved.empty()) print(deps, "\n  " + s.hint(fmt::format("{} page(s) moved", moved.size())) + "\n");
  // Thrown last so that the full account is printed before the command ends. Pages already moved
  // stay moved; there is no rollback.
  if (!errors.empty()) throw CliExit{1};
}

}  // namespace

void register_page_commands(Command& root, CommandDeps& deps) {
  // A bare `page` lists pages too. It passes 0, meaning no limit, because --limit belongs to the
  // `list` subcommand.
  auto& group = root.add({
      .use = "page",
      .aliases = {"pages"},
      .short_help = "Manage pages (records)",
      .long_help = "List, show, create, and manipulate pages within collections.",
      .action = [&deps](const Words&) { run_page_list(deps, 0); },
  });
  // Held by the group, since the bindings and actions below refer to it long after registration is
  // over.
  auto& opts = group.own<PageOptions>();
  auto& list = group.add({
      .use = "list",
      .short_help = "List pages in a collection",
      .action = [&deps, &opts](const Words&) { run_page_list(deps, opts.limit); },
  });
  list.option("--limit", opts.limit, "Maximum pages to return");
  group.add({
      .use = "show <guid|name>",
      .short_help = "Show page content",
      .long_help = "Show page content as markdown (default) or structured JSON (with --json).",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_page_show(deps, args[0]); },
  });
  group.add({
      .use = "create <title>",
      .short_help = "Create a new page",
      .args = PositionalRule::at_least(1),
      .action = [&deps](const Words& args) { run_page_create(deps, args); },
  });
  auto& insert = group.add({
      .use = "insert <page-guid>",
      .short_help = "Insert a lineitem into a page",
      .args = PositionalRule::exactly(1),
      .action = [&deps, &opts](const Words& args) { run_page_insert(deps, opts, args[0]); },
  });
  // The type is free text: the names in the help are a guide and not a closed list, and no table
  // of valid types is consulted before the call.
  insert.option("--type", opts.type,
                "Lineitem type: text, heading, task, hr, ascii-banner, ulist (bullet), olist (numbered), quote, block...");
  insert.option("--content", opts.content, "Content text");
  insert.option("--after", opts.after, "Insert after this lineitem GUID");
  insert.option("--parent", opts.parent, "Nest under this lineitem GUID");
  insert.option("--banner-style", opts.banner_style, "For ascii-banner: flames (default) or outline");
  insert.option("--heading-size", opts.heading_size, "For heading: size 1-6 (1=H1 largest, 6=H6 smallest)");
  // Only the page GUID is required at this level. Whether markdown follows as words or through the
  // pipe is decided in run_page_add.
  group.add({
      .use = "add <page-guid> [markdown...]",
      .short_help = "Append markdown content to a page",
      .long_help = "Append markdown content to a page. Content can be provided as arguments\nor piped via stdin.\n\n"
                   "Examples:\n  nuvrel page add abc123 \"# New Section\" \"Some text\"\n"
                   "  echo \"# Hello\" | nuvrel page add abc123",
      .args = PositionalRule::at_least(1),
      .action = [&deps](const Words& args) { run_page_add(deps, args); },
  });
  group.add({
      .use = "navigate <guid>",
      .short_help = "Navigate to page in Nuvrel UI",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_page_navigate(deps, args[0]); },
  });
  // The word count covers the pages alone. A missing --to passes it and is refused when the action
  // runs.
  auto& move = group.add({
      .use = "move <guid>... --to <collection>",
      .short_help = "Move pages to a different collection",
      .args = PositionalRule::at_least(1),
      .action = [&deps, &opts](const Words& args) { run_page_move(deps, opts.to, args); },
  });
  move.option("--to", opts.to, "Target collection name or GUID (required)");
  // This command and `untrash` share run_page_bin and differ in the tool and in the word that
  // opens the message.
  group.add({
      .use = "trash <guid>",
      .short_help = "Trash a page",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_page_bin(deps, "trash_record", "Trashed", args[0]); },
  });
  group.add({
      .use = "untrash <guid>",
      .short_help = "Restore a trashed page",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_page_bin(deps, "untrash_record", "Restored", args[0]); },
  });
}

}  // namespace nuvrel::cli
