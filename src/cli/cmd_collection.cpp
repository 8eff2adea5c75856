// collection list / show / create / trash / navigate: the collections of
// one workspace.

#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/tool_client.h"
#include "cli/tool_results.h"
#include "term/style.h"

namespace nuvrel::cli {

namespace {

std::string type_or_default(const std::string& type) { return type.empty() ? "collection" : type; }

void run_collection_list(const GlobalOptions& global) {
  const std::string text = call_or_exit(global, "list_collections", {{"workspace", resolve_workspace(global)}});
  if (printed_as_json(global, text)) return;
  auto collections = parse_list<CollectionEntry>(text, "collections");
  if (!collections) return print_unparsed(text);
  std::vector<term::Row> rows;
  for (const auto& c : *collections) rows.push_back({c.name, c.guid, type_or_default(c.type)});
  print_listing("  Collections", {"Name", "GUID", "Type"}, rows);
}

/// A secondary section of `collection show`: silent when the call fails, its
/// answer does not parse or the list is empty.
void print_field_section(const GlobalOptions& global, std::string_view tool, const boost::json::object& arguments,
                         std::string_view key, std::string_view heading) {
  auto text = call_tool(global.port, tool, arguments);
  if (!text) return;
  auto fields = parse_list<FieldEntry>(*text, key);
  if (!fields || fields->empty()) return;
  std::vector<term::Row> rows;
  for (const auto& f : *fields) rows.push_back({f.name, f.type, f.id});
  print_heading(heading);
  term::print_table({"Name", "Type", "ID"}, rows);
  term::print("\n");
}

void run_collection_show(const GlobalOptions& global, const std::string& collection) {
  const boost::json::object arguments{{"workspace", resolve_workspace(global)}, {"collection", collection}};
  const std::string text = call_or_exit(global, "get_collection", arguments);
  if (printed_as_json(global, text)) return;
  auto info = parse_entry<CollectionInfo>(text);
  if (!info) return print_unparsed(text);
  term::print("\n");
  print_name_line(info->name, info->guid);
  term::print("  " + term::styles().label("Type:") + " " + type_or_default(info->type) + "\n\n");
  print_field_section(global, "list_collection_views", arguments, "views", "  Views");
  print_field_section(global, "get_collection_schema", arguments, "properties", "  Properties");
}

void run_collection_create(const GlobalOptions& global, const Words& args) {
  const std::string name = join_words(args, " ");
  const std::string text =
      call_or_exit(global, "create_collection", {{"workspace", resolve_workspace(global)}, {"name", name}});
  if (printed_as_json(global, text)) return;
  const auto& s = term::styles();
  auto guid = parse_string_member(text, "guid");
  print_success(guid ? "Created collection " + s.bold(name) + " " + s.dim(*guid) : text);
}

void run_collection_trash(const GlobalOptions& global, const std::string& collection) {
  const std::string workspace = resolve_workspace(global);
  const std::string text = call_or_exit(global, "get_collection", {{"workspace", workspace}, {"collection", collection}});
  // Trashing goes by GUID, so a collection that cannot be read is not trashed.
  auto info = parse_entry<CollectionInfo>(text);
  if (!info) fail_command("Failed to find collection: " + collection);
  call_or_exit(global, "trash_record", {{"workspace", workspace}, {"record", info->guid}});
  if (global.json) return print_confirmation("trashed", "guid", info->guid);
  print_success("Trashed collection " + term::styles().bold(info->name));
}

void run_collection_navigate(const GlobalOptions& global, const std::string& collection, const std::string& view) {
  boost::json::object arguments{{"workspace", resolve_workspace(global)}, {"collection", collection}};
  set_if_not_empty(arguments, "view", view);
  call_or_exit(global, "navigate_to_collection", arguments);
  if (global.json) return print_confirmation("navigated", "collection", collection);
  print_success("Navigated to collection " + term::styles().bold(collection));
}

}  // namespace

void register_collection_commands(Command& root, CommandDeps& deps) {
  const GlobalOptions& global = deps.global;
  const auto list = [&global](const Words&) { run_collection_list(global); };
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
      .action = [&global](const Words& args) { run_collection_show(global, args[0]); },
  });
  group.add({
      .use = "create <name>",
      .short_help = "Create a new collection",
      .args = PositionalRule::at_least(1),
      .action = [&global](const Words& args) { run_collection_create(global, args); },
  });
  group.add({
      .use = "trash <guid|name>",
      .short_help = "Trash a collection",
      .args = PositionalRule::exactly(1),
      .action = [&global](const Words& args) { run_collection_trash(global, args[0]); },
  });
  auto& view = group.own<std::string>();
  auto& navigate = group.add({
      .use = "navigate <guid|name>",
      .short_help = "Navigate to collection in Nuvrel UI",
      .args = PositionalRule::exactly(1),
      .action = [&global, &view](const Words& args) { run_collection_navigate(global, args[0], view); },
  });
  navigate.option("--view", view, "Navigate to a specific view (GUID or name)");
}

}  // namespace nuvrel::cli
