// theme list / get / set: the browser app's themes.

#include "base/json_read.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

// One row of the list_themes answer. The id is read along with the name but is not printed.
struct ThemeEntry {
  std::string name;
  std::string id;
};

// Stops at the first field that fails, so out may be partly filled when this returns false.
bool read(const boost::json::object& o, ThemeEntry& out) {
  using base::json_read::get;
  return get(o, "name", out.name) && get(o, "id", out.id);
}

// The get_theme answer. An empty appearance means there is no mode to show.
struct CurrentTheme {
  std::string dark_theme;
  std::string light_theme;
  std::string appearance;
};

// A missing appearance passes and leaves the field empty, while a value of the wrong type, such as
// {"dark_theme":3}, fails the whole parse.
std::optional<CurrentTheme> parse_current_theme(std::string_view text) {
  using base::json_read::get;
  auto o = parse_object(text);
  CurrentTheme t;
  // The test of o has to come first, since the reads after it dereference o.
  if (!o || !get(*o, "dark_theme", t.dark_theme) || !get(*o, "light_theme", t.light_theme) ||
      !get(*o, "appearance", t.appearance)) {
    return std::nullopt;
  }
  return t;
}

// Collects the listing in one string and prints it once. An empty list still gets its heading and
// "0 themes".
void print_themes(const CommandDeps& deps, const std::vector<ThemeEntry>& themes) {
  const auto& s = term::styles();
  std::string text = "\n" + s.heading("  Available Themes") + "\n\n";
  for (const auto& t : themes) text += "  " + t.name + "\n";
  text += "\n  " + s.hint(fmt::format("{} themes", themes.size())) + "\n\n";
  print(deps, text);
}

void print_current_theme(const CommandDeps& deps, const CurrentTheme& t) {
  const auto& s = term::styles();
  // The labels carry their own trailing spaces so that the values line up.
  std::string text = "\n  " + s.label("Dark:  ") + " " + s.bold(t.dark_theme) + "\n";
  text += "  " + s.label("Light: ") + " " + s.bold(t.light_theme) + "\n";
  // Without a mode the line is dropped, so no bare label appears.
  if (!t.appearance.empty()) text += "  " + s.label("Mode:  ") + " " + s.value(t.appearance) + "\n";
  print(deps, text + "\n");
}

}  // namespace

void register_theme_commands(Command& root, CommandDeps& deps) {
  auto& group = root.add({
      .use = "theme",
      .short_help = "Manage themes",
      .long_help = "List available themes, show the current theme, or switch to a different one.",
  });
  group.add({
      .use = "list",
      .short_help = "List available themes",
      .action =
          [&deps](const Words&) {
            // Call, parse and print are chained by call_and_show; the two lambdas supply only the
            // parts specific to themes.
            call_and_show(
                deps, "list_themes", {{"workspace", resolve_workspace(deps)}},
                [](const std::string& text) { return parse_list<ThemeEntry>(text, "themes"); },
                [&deps](const std::vector<ThemeEntry>& themes) { print_themes(deps, themes); });
          },
  });
  group.add({
      .use = "get",
      .short_help = "Show current theme",
      .action =
          [&deps](const Words&) {
            // When parse_current_theme returns nullopt, the raw answer is printed instead of the
            // two or three lines.
            call_and_show(deps, "get_theme", {{"workspace", resolve_workspace(deps)}}, parse_current_theme,
                          [&deps](const CurrentTheme& t) { print_current_theme(deps, t); });
          },
  });
  group.add({
      .use = "set <name>",
      .short_help = "Switch theme",
      .args = PositionalRule::at_least(1),
      .action =
          [&deps](const Words& args) {
            // Lets a name with spaces go unquoted: theme set Solarized Dark sends "Solarized
            // Dark".
            const std::string name = join_words(args, " ");
            // The name is sent as typed, without a look at list_themes first; an unknown one comes
            // back as the tool's error.
            call_and_confirm(deps, "set_theme", {{"workspace", resolve_workspace(deps)}, {"theme", name}},
                             "Theme set to " + term::styles().bold(name));
          },
  });
}

}  // namespace nuvrel::cli
