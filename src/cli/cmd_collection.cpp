// collection list / show / create / trash / navigate: the collections of
// one workspace.

#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/tool_results.h"
#include "term/style.h"

namespace nuvrel::cli {

namespace {

// Keeps the type from showing blank, in the list and in `show` alike.
std::string type_or_default(const std::string& type) { return type.empty() ? "collection" : type; }

// call_and_show() gets a parser and a printer; the printer runs on the parsed entries, so it has
// no failure to handle.
void run_collection_list(const CommandDeps& deps) {
  call_and_show(
      deps, "list_collections", {{"workspace", resolve_workspace(deps)}},
      [](const std::string& text) { return parse_list<CollectionEntry>(text, "collections"); },
      [&deps](const std::vector<CollectionEntry>& collections) {
        std::vector<term::Row> rows;
        for (const auto& c : collections) rows.push_back({c.name, c.guid, type_or_default(c.type)});
        print_listing(deps, "  Collections", {"Name", "GUID", "Type"}, rows);
      });
}

/// A secondary section of `collection show`: silent when the call fails, its
/// answer does not parse or the list is empty.
void print_field_section(const CommandDeps& deps, std::string_view tool, const boost::json::object& arguments,
                         std::string_view key, std::string_view heading) {
  // try_call() hands back nothing on failure where call_or_exit() ends the command, so one missing
  // section does not cut short a page already begun.
  auto text = try_call(deps, tool, arguments);
  if (!text) return;
  // `key` names the list inside the answer, "views" or "properties"; both kinds are read as
  // FieldEntry.
  auto fields = parse_list<FieldEntry>(*text, key);
  if (!fields || fields->empty()) return;
  std::vector<term::Row> rows;
  for (const auto& f : *fields) rows.push_back({f.name, f.type, f.id});
  print_heading(deps, heading);
  print_table(deps, {"Name", "Type", "ID"}, rows);
  print(deps, "\n");
}

// The collection itself must load, or call_or_exit() ends the command; the two sections after it
// are optional extras. The same arguments serve the three calls.
void run_collection_show(const CommandDeps& deps, const std::string& collection) {
  const boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"collection", collection}};
  const std::string text = call_or_exit(deps, "get_collection", arguments);
  // With --json the get_collection answer is the whole output, and views and schema are not asked
  // for.
  if (printed_as_json(deps, text)) return;
  auto info = parse_entry<CollectionInfo>(text);
  if (!info) return print_unparsed(deps, text);
  print(deps, "\n");
  print_name_line(deps, info->name, info->guid);
  print(deps, "  " + term::styles().label("Type:") + " " + type_or_default(info->type) + "\n\n");
  print_field_section(deps, "list_collection_views", arguments, "views", "  Views");
  print_field_section(deps, "get_collection_schema", arguments, "properties", "  Properties");
}

void run_collection_create(const CommandDeps& deps, const Words& args) {
  // The name may be typed without quotes: `collection create Reading List` gives the words
  // "Reading" and "List", joined to "Reading List".
  const std::string name = join_words(args, " ");
  const std::string text =
      call_or_exit(deps, "create_collection", {{"workspace", resolve_workspace(deps)}, {"name", name}});
  if (printed_as_json(deps, text)) return;
  print_created(deps, text, "Created collection " + term::styles().bold(name));
}

void run_collection_trash(const CommandDeps& deps, const std::string& collection) {
  // Resolved once, so the lookup and the trashing name the same workspace.
  const std::string workspace = resolve_workspace(deps);
  const std::string text = call_or_exit(deps, "get_collection", {{"workspace", workspace}, {"collection", collection}});
  // Trashing goes by GUID, so a collection that cannot be read is not trashed.
  auto info = parse_entry<CollectionInfo>(text);
  // `info` is dereferenced below, which relies on fail_command() not returning.
  if (!info) fail_command(deps, "Failed to find collection: " + collection);
  call_or_exit(deps, "trash_record", {{"workspace", workspace}, {"record", info->guid}});
  // The GUID and name come from the answer, not from the word typed, so the message tells which
  // collection was really hit.
  if (deps.global.json) return print_confirmation(deps, "trashed", "guid", info->guid);
  print_success(deps, "Trashed collection " + term::styles().bold(info->name));
}

void run_collection_navigate(const CommandDeps& deps, const std::string& collection, const std::string& view) {
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"collection", collection}};
  // Without --view the key is left out rather than sent empty.
  set_if_not_empty(arguments, "view", view);
  call_or_exit(deps, "navigate_to_collection", arguments);
  // There is no lookup here, so the confirmation repeats the collection as it was typed.
  if (deps.global.json) return print_confirmation(deps, "navigated", "collection", collection);
  print_success(deps, "Navigated to collection " + term::styles().bold(collection));
}

}  // namespace

void register_collection_commands(Command& root, CommandDeps& deps) {
  // Shared by the bare `collection` and `collection list`. It holds `deps` by reference, as the
  // other actions do, so `deps` has to outlive the command tree.
  const auto list = [&deps](const Words&) { run_collection_list(deps); };
  auto& group = root.add({
      .use = "collection",
      .aliases = {"collections", "cols"},
      .short_help = "Manage collections",
      .long_help = "List, inspect, create, and delete collections in a workspace.",
      .action = list,
  });
  group.add({.use = "list", .short_help = "List collections in workspace", .action = list});
  group.add({
      .use = "show <guid|name>",
      .short_help = "Show collection details, views, and property schema",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_collection_show(deps, args[0]); },
  });
  group.add({
      .use = "create <name>",
      .short_help = "Create a new collection",
      .args = PositionalRule::at_least(1),
      .action = [&deps](const Words& args) { run_collection_create(deps, args); },
  });
  group.add({
      .use = "trash <guid|name>",
      .short_help = "Trash a collection",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_collection_trash(deps, args[0]); },
  });
  // The group owns the string because the option writes it and the action reads it after this
  // function has returned; a local would dangle.
  auto& view = group.own<std::string>();
  auto& navigate = group.add({
      .use = "navigate <guid|name>",
      .short_help = "Navigate to collection in Nuvrel UI",
      .args = PositionalRule::exactly(1),
      .action = [&deps, &view](const Words& args) { run_collection_navigate(deps, args[0], view); },
  });
  navigate.option("--view", view, "Navigate to a specific view (GUID or name)");
}

}  // namespace nuvrel::cli
