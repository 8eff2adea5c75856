// page list / show / create / insert / add / navigate / move / trash /
// untrash: the pages (records) of a collection.

#include "base/json_writer.h"
#include "base/text.h"
#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/stdin_input.h"
#include "cli/tool_client.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

struct PageOptions {
  int limit = 0;
  std::string type = "text";
  std::string content;
  std::string after;
  std::string parent;
  std::string banner_style;
  int heading_size = 0;
  std::string to;
};

void run_page_list(const GlobalOptions& global, int limit) {
  boost::json::object arguments{{"workspace", resolve_workspace(global)}, {"collection", require_collection(global)}};
  set_if_positive(arguments, "limit", limit);
  const std::string text = call_or_exit(global, "list_records", arguments);
  if (printed_as_json(global, text)) return;
  auto records = parse_list<NamedEntry>(text, "records");
  if (!records) return print_unparsed(text);
  const auto& s = term::styles();
  std::vector<term::Row> rows;
  for (const auto& r : *records) rows.push_back({r.name.empty() ? s.hint("(untitled)") : r.name, r.guid});
  term::print("\n");
  print_heading("  Pages");
  term::print_table({"Title", "GUID"}, rows);
  term::print("\n  " + s.hint(fmt::format("{} pages", records->size())) + "\n\n");
}

void run_page_show(const GlobalOptions& global, const std::string& record) {
  boost::json::object arguments{{"workspace", resolve_workspace(global)}, {"record", record}};
  if (global.json) arguments["format"] = "structured";
  const std::string text = call_or_exit(global, "get_record", arguments);
  if (printed_as_json(global, text)) return;
  print_unparsed(text);
}

void run_page_create(const GlobalOptions& global, const Words& args) {
  const std::string title = join_words(args, " ");
  const std::string text = call_or_exit(
      global, "create_record",
      {{"workspace", resolve_workspace(global)}, {"collection", require_collection(global)}, {"title", title}});
  if (printed_as_json(global, text)) return;
  const auto& s = term::styles();
  auto guid = parse_string_member(text, "guid");
  print_success(guid ? "Created page " + s.bold(title) + " " + s.dim(*guid) : text);
}

void run_page_insert(const GlobalOptions& global, const PageOptions& opts, const std::string& record) {
  const std::string type = opts.type.empty() ? "text" : opts.type;
  // Refused before any call: these line items cannot hold text.
  if (type == "block" && !opts.content.empty()) {
    fail_command("--content cannot be used with --type block. A block is a container; add child lineitems using its "
                 "GUID as --parent.");
  }
  if (type == "hr" && !opts.content.empty()) {
    fail_command("--content cannot be used with --type hr. A horizontal rule has no content.");
  }
  boost::json::object arguments{{"workspace", resolve_workspace(global)}, {"record", record}, {"type", type}};
  set_if_not_empty(arguments, "content", opts.content);
  set_if_not_empty(arguments, "after", opts.after);
  set_if_not_empty(arguments, "parent", opts.parent);
  set_if_not_empty(arguments, "banner_style", opts.banner_style);
  set_if_positive(arguments, "heading_size", opts.heading_size);
  const std::string text = call_or_exit(global, "create_line_item", arguments);
  if (printed_as_json(global, text)) return;
  auto guid = parse_string_member(text, "guid");
  print_success(guid ? "Inserted " + type + " lineitem " + term::styles().dim(*guid) : text);
}

void run_page_add(const GlobalOptions& global, const Words& args) {
  const std::string workspace = resolve_workspace(global);
  std::string markdown;
  if (args.size() == 1) {
    auto piped = read_piped_stdin();
    if (!piped) fail_command("Failed to read stdin: " + piped.error().message);
    markdown = std::move(*piped);
  } else {
    markdown = join_words(args, "\n", 1);
  }
  if (markdown.empty()) fail_command("No content provided. Pass as arguments or pipe via stdin.");
  const std::string text =
      call_or_exit(global, "insert_markdown", {{"workspace", workspace}, {"record", args[0]}, {"markdown", markdown}});
  if (printed_as_json(global, text)) return;
  print_success("Content appended");
}

void run_page_navigate(const GlobalOptions& global, const std::string& record) {
  call_or_exit(global, "navigate_to_record", {{"workspace", resolve_workspace(global)}, {"record", record}});
  if (global.json) return print_confirmation("navigated", "guid", record);
  print_success("Navigated to " + term::styles().dim(record));
}

/// {"errors": [...], "moved": [...]}, indented; an empty list is null.
void print_move_report(const std::vector<std::string>& moved, const std::vector<std::string>& errors) {
  base::JsonWriter w("  ");
  w.begin_object();
  for (const auto* list : {&errors, &moved}) {
    w.key(list == &errors ? "errors" : "moved");
    if (list->empty()) {
      w.null();
      continue;
    }
    w.begin_array();
    for (const auto& item : *list) w.string(item);
    w.end_array();
  }
  w.end_object();
  term::print(w.str() + "\n");
}

/// trash_record / untrash_record and their "Trashed %s" / "Restored %s".
void run_page_bin(const GlobalOptions& global, std::string_view tool, std::string_view done,
                  const std::string& record) {
  const std::string text = call_or_exit(global, tool, {{"workspace", resolve_workspace(global)}, {"record", record}});
  if (printed_as_json(global, text)) return;
  print_success(std::string(done) + " " + term::styles().dim(record));
}

/// Moves each page on its own: one failure does not stop the others, and
/// the status tells whether any failed.
void run_page_move(const GlobalOptions& global, const std::string& to, const Words& args) {
  const std::string workspace = resolve_workspace(global);
  if (to.empty()) fail_command("--to is required (target collection name or GUID)");
  std::vector<std::string> moved, errors;
  for (const auto& arg : args) {
    const std::string record(base::text::trim(arg));
    if (record.empty()) continue;
    auto text = call_tool(global.port, "move_record_to_collection",
                          {{"workspace", workspace}, {"record", record}, {"to_collection", to}});
    if (!text) {
      errors.push_back(record + ": " + text.error().message);
      continue;
    }
    moved.push_back(parse_string_member(*text, "record_guid").value_or(record));
  }
  if (global.json) return print_move_report(moved, errors);
  const auto& s = term::styles();
  for (const auto& m : moved) term::print_ok("Moved " + s.dim(m) + " → " + to);
  for (const auto& e : errors) term::print_error(e);
  if (!moved.empty()) term::print("\n  " + s.hint(fmt::format("{} page(s) moved", moved.size())) + "\n");
  if (!errors.empty()) throw CliExit{1};
}

}  // namespace

void register_page_commands(Command& root, CommandDeps& deps) {
  const GlobalOptions& global = deps.global;
  auto& group = root.add({
      .use = "page",
      .aliases = {"pages"},
      .short_help = "Manage pages (records)",
      .long_help = "List, show, create, and manipulate pages within collections.",
      .action = [&global](const Words&) { run_page_list(global, 0); },
  });
  auto& opts = group.own<PageOptions>();
  auto& list = group.add({
      .use = "list",
      .short_help = "List pages in a collection",
      .action = [&global, &opts](const Words&) { run_page_list(global, opts.limit); },
  });
  list.option("--limit", opts.limit, "Maximum pages to return");
  group.add({
      .use = "show <guid|name>",
      .short_help = "Show page content",
      .long_help = "Show page content as markdown (default) or structured JSON (with --json).",
      .args = PositionalRule::exactly(1),
      .action = [&global](const Words& args) { run_page_show(global, args[0]); },
  });
  group.add({
      .use = "create <title>",
      .short_help = "Create a new page",
      .args = PositionalRule::at_least(1),
      .action = [&global](const Words& args) { run_page_create(global, args); },
  });
  auto& insert = group.add({
      .use = "insert <page-guid>",
      .short_help = "Insert a lineitem into a page",
      .args = PositionalRule::exactly(1),
      .action = [&global, &opts](const Words& args) { run_page_insert(global, opts, args[0]); },
  });
  insert.option("--type", opts.type,
                "Lineitem type: text, heading, task, hr, ascii-banner, ulist (bullet), olist (numbered), quote, block...");
  insert.option("--content", opts.content, "Content text");
  insert.option("--after", opts.after, "Insert after this lineitem GUID");
  insert.option("--parent", opts.parent, "Nest under this lineitem GUID");
  insert.option("--banner-style", opts.banner_style, "For ascii-banner: flames (default) or outline");
  insert.option("--heading-size", opts.heading_size, "For heading: size 1-6 (1=H1 largest, 6=H6 smallest)");
  group.add({
      .use = "add <page-guid> [markdown...]",
      .short_help = "Append markdown content to a page",
      .long_help = "Append markdown content to a page. Content can be provided as arguments\nor piped via stdin.\n\n"
                   "Examples:\n  nuvrel page add abc123 \"# New Section\" \"Some text\"\n"
                   "  echo \"# Hello\" | nuvrel page add abc123",
      .args = PositionalRule::at_least(1),
      .action = [&global](const Words& args) { run_page_add(global, args); },
  });
  group.add({
      .use = "navigate <guid>",
      .short_help = "Navigate to page in Nuvrel UI",
      .args = PositionalRule::exactly(1),
      .action = [&global](const Words& args) { run_page_navigate(global, args[0]); },
  });
  auto& move = group.add({
      .use = "move <guid>... --to <collection>",
      .short_help = "Move pages to a different collection",
      .args = PositionalRule::at_least(1),
      .action = [&global, &opts](const Words& args) { run_page_move(global, opts.to, args); },
  });
  move.option("--to", opts.to, "Target collection name or GUID (required)");
  group.add({
      .use = "trash <guid>",
      .short_help = "Trash a page",
      .args = PositionalRule::exactly(1),
      .action = [&global](const Words& args) { run_page_bin(global, "trash_record", "Trashed", args[0]); },
  });
  group.add({
      .use = "untrash <guid>",
      .short_help = "Restore a trashed page",
      .args = PositionalRule::exactly(1),
      .action = [&global](const Words& args) { run_page_bin(global, "untrash_record", "Restored", args[0]); },
  });
}

}  // namespace nuvrel::cli
