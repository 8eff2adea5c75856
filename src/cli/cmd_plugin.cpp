// plugin list / show / update code|config|css: a workspace's plugins, their
// code, CSS and JSON config.

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_validate.h"
#include "base/json_writer.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_results.h"
#include "term/style.h"

namespace nuvrel::cli {

namespace {

// An entry of the plugin list. An empty `type` is allowed and is shown as "global" in the table.
struct PluginEntry {
  std::string guid;
  std::string name;
  std::string type;
};

bool read(const boost::json::object& o, PluginEntry& out) {
  using base::json_read::get;
  // Stops at the first member that cannot be read, which may leave `out` partly filled. Use it
  // only when the result is true.
  return get(o, "guid", out.guid) && get(o, "name", out.name) && get(o, "type", out.type);
}

struct PluginCode {
  std::string guid;
  std::string name;
  std::string code;
  std::string css;
  /// Any JSON value; null when absent.
  boost::json::value config;
};

/// The global plugins, then the collection plugins.
std::optional<std::vector<PluginEntry>> parse_plugins(std::string_view text) {
  // One unreadable list makes the whole answer unreadable, so a partial table is not passed off as
  // the full one.
  auto o = parse_object(text);
  if (!o) return std::nullopt;
  auto global = read_entries<PluginEntry>(o->if_contains("global_plugins"));
  auto collection = read_entries<PluginEntry>(o->if_contains("collection_plugins"));
  if (!global || !collection) return std::nullopt;
  // Appending keeps the order within each list. With two global and three collection plugins the
  // result has five entries, the global ones at 0 and 1.
  global->insert(global->end(), collection->begin(), collection->end());
  return global;
}

std::optional<PluginCode> parse_plugin_code(std::string_view text) {
  using base::json_read::get;
  auto o = parse_object(text);
  PluginCode p;
  // The test of `o` must stay first: the || chain stops there when the text is no object, which
  // keeps *o from being dereferenced empty.
  if (!o || !get(*o, "guid", p.guid) || !get(*o, "name", p.name) || !get(*o, "code", p.code) ||
      !get(*o, "css", p.css) || !get(*o, "config", p.config)) {
    return std::nullopt;
  }
  return p;
}

void print_plugin_list(const CommandDeps& deps, const std::vector<PluginEntry>& plugins) {
  std::vector<term::Row> rows;
  for (const auto& p : plugins) rows.push_back({p.name, p.guid, p.type.empty() ? "global" : p.type});
  print_listing(deps, "  Plugins", {"Name", "GUID", "Type"}, rows);
}

/// A section of `plugin show`: heading, rule, body (or "(empty)"), blank line.
void print_section(const CommandDeps& deps, std::string_view heading, const std::string& body) {
  const auto& s = term::styles();
  std::string rule = "  ";
  for (int i = 0; i < 40; ++i) rule += "\u2500";
  std::string text = s.heading(heading) + "\n" + s.dim(rule) + "\n";
  // The body gets its newline here and the blank line is added by the print below. A body that
  // already ends in a newline is therefore followed by two blank lines.
  text += body.empty() ? s.hint("  (empty)") + "\n" : body + "\n";
  print(deps, text + "\n");
}

bool is_empty_config(const boost::json::value& config) {
  // Only null and {} count as empty. An empty array, an empty string or 0 is still a value and is
  // shown as JSON.
  return config.is_null() || (config.is_object() && config.get_object().empty());
}

void print_plugin_code(const CommandDeps& deps, const PluginCode& p) {
  const auto& s = term::styles();
  print(deps, "\n  " + s.heading(p.name) + "  " + s.dim(p.guid) + "\n\n");
  // An empty config is turned into an empty string so that print_section writes its "(empty)" hint
  // instead of a bare null or {}.
  print_section(deps, "  Config", is_empty_config(p.config) ? std::string() : base::to_json(p.config, "  "));
  print_section(deps, "  Code", p.code);
  print_section(deps, "  CSS", p.css);
}

void run_plugin_show(const CommandDeps& deps, const std::string& plugin) {
  // parse_plugin_code requires code, css and config to be readable together, so the printer can
  // use the fields without checks of its own.
  call_and_show(deps, "get_plugin_code", {{"workspace", resolve_workspace(deps)}, {"plugin", plugin}},
                parse_plugin_code, [&deps](const PluginCode& p) { print_plugin_code(deps, p); });
}

/// What one update subcommand sends and says.
struct UpdateKind {
  const char* use;
  const char* short_help;
  const char* long_help;
  const char* file_help;
  const char* tool;
  // Used twice: as the argument name the content is sent under, and, when it is "config", as the
  // sign that the content must be valid JSON.
  const char* content_key;
  // Where the answer carries the replaced value. It is read only for the text output.
  const char* previous_key;
  const char* empty_message;
  // Ends in a blank, because the plugin name is appended to it directly.
  const char* done;
};

/// The content of --file, else what is piped in; never waits at a terminal.
std::string read_file_or_stdin(const CommandDeps& deps, const std::string& file, std::string_view empty_message) {
  std::string content;
  // A given --file wins and stdin is then left unread, even if something is piped in.
  if (!file.empty()) {
    auto read = base::files::read_file(file);
    if (!read) fail_command(deps, "Failed to read file: " + read.error().message);
    content = std::move(*read);
  } else {
    content = read_piped_or_exit(deps);
  }
  // Applies to both sources: an empty file is refused like an empty pipe, so these commands cannot
  // blank out a plugin's code or CSS by sending nothing.
  if (content.empty()) fail_command(deps, empty_message);
  return content;
}

/// The value an update replaced, when the answer tells it: a text as it is,
/// anything else as indented JSON with a two-space margin.
void print_previous_value(const CommandDeps& deps, std::string_view answer, std::string_view key) {
  auto o = parse_object(answer);
  // The update has already succeeded at this point, so an answer that is not an object just means
  // there is no old value to show.
  if (!o) return;
  const auto* previous = o->if_contains(key);
  // Nothing is printed for a missing key, null or an empty text. An empty object is not filtered
  // out and appears as a value.
  if (!previous || previous->is_null() || (previous->is_string() && previous->get_string().empty())) return;
  std::string text = "\n" + term::styles().label("  Previous value:") + "\n";
  if (previous->is_string()) {
    text += std::string(previous->get_string()) + "\n";
  } else {
    const std::string json = base::to_json(*previous, "  ");
    std::size_t start = 0;
    // Each pass copies one line behind the margin. For "{\n  \"a\": 1\n}" the newlines are at 1
    // and 10, so `start` goes 0, 2, 11. The last search finds none; `end - start` is then huge,
    // substr cuts it to what is left, and the break ends the loop before npos + 1 could wrap to 0.
    while (start <= json.size()) {
      const auto end = json.find('\n', start);
      text += "  " + json.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  print(deps, text + "\n");
}

void run_plugin_update(const CommandDeps& deps, const UpdateKind& kind, const std::string& file,
                       const std::string& plugin) {
  const std::string workspace = resolve_workspace(deps);
  // Content is read and checked before the call, so an unreadable file, empty input or invalid
  // config leaves the plugin as it was.
  const std::string content = read_file_or_stdin(deps, file, kind.empty_message);
  // The config goes as text, but it must be JSON the plugin can read.
  if (std::string_view(kind.content_key) == "config" && !base::validate_json(content)) {
    // Only config is checked. Code and CSS go out without a syntax test.
    fail_command(deps, "Invalid JSON config");
  }
  // The argument name comes from the table, so the same call serves all three kinds: code is sent
  // as `code`, a stylesheet as `css`.
  const std::string answer =
      call_or_exit(deps, kind.tool, {{"workspace", workspace}, {"plugin", plugin}, {kind.content_key, content}});
  // With JSON output the answer is printed whole, and any previous value it holds is seen there
  // instead of in a section of its own.
  if (printed_as_json(deps, answer)) return;
  print_previous_value(deps, answer, kind.previous_key);
  print_success(deps, std::string(kind.done) + term::styles().bold(plugin));
}

// The initialisers are positional and must follow the field order of UpdateKind: nearly all are
// plain strings, so a swapped pair would still compile. To add another kind of text update, add a
// row here; the registration loop picks it up.
constexpr UpdateKind k_updates[] = {
    {"code <guid|name>", "Update plugin JavaScript code",
     "Update plugin source code from a file or stdin.\n\nExamples:\n"
     "  nuvrel plugin update code my-plugin --file code.js\n  cat code.js | nuvrel plugin update code my-plugin",
     "Path to file containing plugin code", "update_plugin_code", "code", "previous_code",
     "No code provided. Use --file or pipe via stdin.", "Updated code for "},
    {"config <guid|name>", "Update plugin JSON config",
     "Update plugin JSON configuration from a file or stdin.\n\nExamples:\n"
     "  nuvrel plugin update config my-plugin --file config.json\n"
     "  cat config.json | nuvrel plugin update config my-plugin",
     "Path to file containing JSON config", "update_plugin_json_config", "config", "previous_config",
     "No config provided. Use --file or pipe via stdin.", "Updated config for "},
    {"css <guid|name>", "Update plugin CSS stylesheet",
     "Update plugin CSS from a file or stdin.\n\nExamples:\n"
     "  nuvrel plugin update css my-plugin --file style.css\n  cat style.css | nuvrel plugin update css my-plugin",
     "Path to file containing CSS", "update_plugin_css", "css", "previous_css",
     "No CSS provided. Use --file or pipe via stdin.", "Updated CSS for "},
};

}  // namespace

void register_plugin_commands(Command& root, CommandDeps& deps) {
  auto& group = root.add({
      .use = "plugin",
      .aliases = {"plugins"},
      .short_help = "Manage plugins",
      .long_help = "List, inspect, and update plugins in a workspace.",
  });
  group.add({
      .use = "list",
      .short_help = "List plugins in workspace (global and collection-level)",
      .action =
          [&deps](const Words&) {
            // The outer action's `deps` is a reference to the registered one, and the inner
            // printer captures it again for the duration of this call.
            call_and_show(deps, "list_plugins", {{"workspace", resolve_workspace(deps)}}, parse_plugins,
                          [&deps](const std::vector<PluginEntry>& plugins) { print_plugin_list(deps, plugins); });
          },
  });
  group.add({
      .use = "show <guid|name>",
      .short_help = "Show plugin details (code, CSS, config)",
      .args = PositionalRule::exactly(1),
      .action = [&deps](const Words& args) { run_plugin_show(deps, args[0]); },
  });
  auto& update = group.add({
      .use = "update",
      .short_help = "Update plugin code, config, or CSS",
      .long_help = "Update a plugin's code, JSON config, or CSS. Use subcommands: code, config, css.",
  });
  // Must iterate by reference: the actions keep `&kind`, which then refers to the static table
  // entry. A copy per pass would be gone by the time an action runs.
  for (const UpdateKind& kind : k_updates) {
    // Each subcommand gets a string of its own, held by `update`, so the --file of one cannot show
    // up in another.
    auto& file = update.own<std::string>();
    auto& cmd = update.add({
        .use = kind.use,
        .short_help = kind.short_help,
        .long_help = kind.long_help,
        .args = PositionalRule::exactly(1),
        .action = [&deps, &kind, &file](const Words& args) { run_plugin_update(deps, kind, file, args[0]); },
    });
    cmd.option("--file", file, kind.file_help).value_kind(Option::ValueKind::file);
  }
}

}  // namespace nuvrel::cli
