// line edit / delete / move / flag / done, and their task shortcuts: single
// line items (the content blocks inside pages), addressed by GUID.

#include "cli/command_steps.h"
#include "cli/commands.h"
#include "term/style.h"

namespace nuvrel::cli {

namespace {

// Shared by `line flag` and `task flag`, so both print the same long help. The list is text only:
// nothing in these commands checks a flag against it, and the word goes to the browser app as
// typed. The test of `task flag --help` compares this wording, so a change here needs one there.
constexpr const char* k_flag_help =
    "Set a task flag on a lineitem.\n\n"
    "Available flags: done, started, blocked, important, discuss, alert, starred, canceled, or none (to clear).";

// One object serves the whole `line` group: edit reads the first three fields, move the last two.
// An empty string or a zero stands for an option that was not given.
struct LineOptions {
  std::string content;
  std::string banner_style;
  std::int64_t heading_size = 0;
  std::string after;
  std::string parent;
};

/// Every line command: `workspace` and `line_item`, then what it changes.
void run_line_tool(const CommandDeps& deps, std::string_view tool, const std::string& line_item,
                   const boost::json::object& changes, std::string_view message) {
  // The changes are copied in after the two fixed keys, by assignment, so a change named
  // `workspace` or `line_item` would replace the fixed value. The callers use neither name.
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"line_item", line_item}};
  for (const auto& change : changes) arguments[change.key()] = change.value();
  call_and_confirm(deps, tool, arguments, message);
}

std::string dim(std::string_view text) { return term::styles().dim(text); }

void run_line_edit(const CommandDeps& deps, const LineOptions& opts, const std::string& line_item) {
  // A negative size passes here but is not sent: the browser app then gets
  // a call that changes nothing, which it answers in its own words.
  if (opts.content.empty() && opts.banner_style.empty() && opts.heading_size == 0) {
    // An explicit `--content ""` looks the same as no --content, so on its own it ends here, with
    // exit code 1 and no call.
    fail_command(deps, "--content, --banner-style, or --heading-size is required");
  }
  // Only options with a value become keys, so the call names just the fields to alter.
  // `--heading-size 2` alone gives {"heading_size": 2}, while -1 leaves `changes` empty and only
  // the workspace and the line item are sent.
  boost::json::object changes;
  set_if_not_empty(changes, "content", opts.content);
  set_if_not_empty(changes, "banner_style", opts.banner_style);
  set_if_positive(changes, "heading_size", opts.heading_size);
  run_line_tool(deps, "update_line_item", line_item, changes, "Updated lineitem " + dim(line_item));
}

// Neither option is required: without both, the call carries just the workspace and the line item,
// and the browser app decides what that means. With both, both are sent. The --parent option
// travels as `new_parent`, unlike in `page insert`, where the key is `parent`.
void run_line_move(const CommandDeps& deps, const LineOptions& opts, const std::string& line_item) {
  boost::json::object changes;
  set_if_not_empty(changes, "after", opts.after);
  set_if_not_empty(changes, "new_parent", opts.parent);
  run_line_tool(deps, "move_line_item", line_item, changes, "Moved lineitem " + dim(line_item));
}

// Reads args[0] and args[1] without a check, which holds because the record that calls it takes
// exactly two words. `none` is sent as a status like the others; there is no separate call for
// clearing.
void run_line_flag(const CommandDeps& deps, const Words& args) {
  run_line_tool(deps, "set_task_status", args[0], {{"status", args[1]}},
                "Set " + dim(args[0]) + " → " + term::styles().bold(args[1]));
}

// The same call as `flag <guid> done`, differing only in the message printed.
void run_line_done(const CommandDeps& deps, const std::string& line_item) {
  run_line_tool(deps, "set_task_status", line_item, {{"status", "done"}}, "Marked " + dim(line_item) + " as done");
}

/// `done <guid>` and `flag <guid> <flag>` under `parent`: the same records
/// under `line` and under `task`, apart from the short help.
void add_task_commands(Command& parent, CommandDeps& deps, std::string_view done_help, std::string_view flag_help) {
  // The actions keep a reference to `deps`, so it must outlive the commands added here. The help
  // texts are copied into strings and carry no such condition.
  parent.add({
      .use = "done <guid>",
      .short_help = std::string(done_help),
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_line_done(deps, args[0]); },
  });
  parent.add({
      .use = "flag <guid> <flag>",
      .short_help = std::string(flag_help),
      .long_help = k_flag_help,
      .args = PositionalRule::exactly(2),
      .action = [&deps](const Words& args) { run_line_flag(deps, args); },
  });
}

}  // namespace

void register_line_commands(Command& root, CommandDeps& deps) {
  auto& group = root.add({
      .use = "line",
      .aliases = {"lineitem", "lines"},
      .short_help = "Manage lineitems (content inside pages)",
      .long_help = "Edit, move, and manipulate lineitems — the content blocks inside pages (text, headings, tasks, "
                   "etc.).",
  });
  // The group owns the options because the actions and the option bindings below hold references
  // to them after this function has returned. A local variable would leave them dangling.
  auto& opts = group.own<LineOptions>();
  auto& edit = group.add({
      .use = "edit <guid>",
      .short_help = "Edit lineitem content",
      .args = PositionalRule::exactly(1),
      .action = [&deps, &opts](const Words& args) { run_line_edit(deps, opts, args[0]); },
  });
  edit.option("--content", opts.content, "New content text");
  edit.option("--banner-style", opts.banner_style, "For ascii-banner: flames (default) or outline");
  edit.option("--heading-size", opts.heading_size, "For heading: size 1-6 (1=H1 largest, 6=H6 smallest)");
  // Deleting needs no more than the GUID, so the changes are empty. It asks for no confirmation
  // before the call.
  group.add({
      .use = "delete <guid>",
      .short_help = "Delete a lineitem",
      .args = PositionalRule::exactly(1),
      .action =
          [&deps](const Words& args) {
            run_line_tool(deps, "trash_line_item", args[0], {}, "Deleted lineitem " + dim(args[0]));
          },
  });
  auto& move = group.add({
      .use = "move <guid>",
      .short_help = "Move a lineitem",
      .args = PositionalRule::exactly(1),
      .action = [&deps, &opts](const Words& args) { run_line_move(deps, opts, args[0]); },
  });
  move.option("--after", opts.after, "Place after this lineitem GUID");
  move.option("--parent", opts.parent, "Reparent under this lineitem GUID");
  add_task_commands(group, deps, "Mark a task as done", "Set task flag");
}

// Needs no options object, since done and flag take positional words only. `task done L1`
// therefore sends the same set_task_status call as `line done L1`.
void register_task_commands(Command& root, CommandDeps& deps) {
  auto& group = root.add({.use = "task", .short_help = "Task shortcuts"});
  add_task_commands(group, deps, "Mark a task as done (alias for line done)", "Set task flag (alias for line flag)");
}

}  // namespace nuvrel::cli
