// property list / get / set: a collection's property definitions and the
// property values of one page.

#include "base/format.h"
#include "base/json_read.h"
#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_results.h"
#include "term/style.h"

namespace nuvrel::cli {

namespace {

// Width of the name column in bytes. "Status" has 6 and gets 14 spaces; a longer name is kept
// whole and pushes its value to the right.
constexpr std::size_t k_name_bytes = 20;

// Printing needs just the name and the value, but id and type are read as well, so a refused id or
// type rejects the whole answer.
struct PropertyValue {
  std::string name;
  std::string id;
  std::string type;
  boost::json::value value;
};

/// {"properties": {"<name>": {"id", "type", "value"}, ...}}, in the order
/// received.
std::optional<std::vector<PropertyValue>> parse_property_values(std::string_view text) {
  using base::json_read::get;
  auto o = parse_object(text);
  boost::json::object properties;
  // The empty optional is tested first, because *o may be read only when the text parsed as an
  // object.
  if (!o || !get(*o, "properties", properties)) return std::nullopt;
  std::vector<PropertyValue> out;
  for (const auto& member : properties) {
    // The value starts as JSON null, so a member such as "Missing": {} ends up displayed as
    // "(empty)".
    PropertyValue p{std::string(member.key()), {}, {}, nullptr};
    // A member that is itself null is kept with these defaults. Any other non-object, such as
    // "Status": 5, gives up the whole answer instead of dropping one property.
    if (member.value().is_object()) {
      const auto& fields = member.value().get_object();
      if (!get(fields, "id", p.id) || !get(fields, "type", p.type) || !get(fields, "value", p.value)) {
        return std::nullopt;
      }
    } else if (!member.value().is_null()) {
      return std::nullopt;
    }
    out.push_back(std::move(p));
  }
  return out;
}

/// A value as people read it: strings bare, numbers in their short form,
/// lists and objects spelled out; nothing at all shows as "(empty)".
std::string value_text(const boost::json::value& value) {
  // Null is caught before formatting so that it shares the hint with an empty string; a null
  // inside a list is left to the formatter. The second test looks at the formatted text, not at
  // the value.
  const std::string text = value.is_null() ? std::string() : base::format::value(value);
  return text.empty() ? term::styles().hint("(empty)") : text;
}

// Collects the whole block before printing it once. With no properties just the two outer line
// breaks remain.
void print_property_values(const CommandDeps& deps, const std::vector<PropertyValue>& values) {
  std::string lines = "\n";
  for (const auto& p : values) {
    std::string name = p.name;
    // The guard is needed because the subtraction is unsigned: a name of 25 bytes would turn 20 -
    // 25 into a huge count.
    if (name.size() < k_name_bytes) name.append(k_name_bytes - name.size(), ' ');
    // The name is padded before it is styled, so colour codes do not count towards the column
    // width.
    lines += "  " + term::styles().accent(name) + " " + value_text(p.value) + "\n";
  }
  print(deps, lines + "\n");
}

void run_property_list(const CommandDeps& deps) {
  // Braced initialisers run from left to right, so the workspace is resolved before the collection
  // is required.
  const boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"collection", require_collection(deps)}};
  call_and_show(
      deps, "get_collection_schema", arguments,
      [](const std::string& text) { return parse_list<FieldEntry>(text, "properties"); },
      [&deps](const std::vector<FieldEntry>& fields) {
        std::vector<term::Row> rows;
        for (const auto& f : fields) rows.push_back({f.name, f.type, f.id});
        print_listing(deps, "  Properties", {"Name", "Type", "ID"}, rows);
      });
}

void run_property_get(const CommandDeps& deps, const Words& args) {
  // Reading args[0] relies on the rule of one to two words set at registration.
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"record", args[0]}};
  // The key is left out altogether when no name was given, which asks for all properties of the
  // page.
  if (args.size() > 1) arguments["property"] = args[1];
  call_and_show(deps, "get_record_properties", arguments, parse_property_values,
                [&deps](const std::vector<PropertyValue>& values) { print_property_values(deps, values); });
}

/// Sets each Key=Value pair on its own: a malformed pair or a refused value
/// does not stop the others, and the status tells whether any failed.
void run_property_set(const CommandDeps& deps, const Words& args) {
  // Resolved once ahead of the loop, so each pair goes to the same workspace.
  const std::string workspace = resolve_workspace(deps);
  std::vector<std::string> updated, errors;
  // Starts at 1 because args[0] is the page.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& pair = args[i];
    // Splits at the first equals sign: "a=b=c" sets a to "b=c", "k=" sends an empty value and "=v"
    // an empty key.
    const auto eq = pair.find('=');
    if (eq == std::string::npos) {
      errors.push_back("Invalid format: " + base::format::quote(pair) + " (expected Key=Value)");
      continue;
    }
    const std::string key = pair.substr(0, eq);
    // try_call hands the error back instead of ending the command, which lets the loop go on to
    // the next pair.
    auto answer = try_call(deps, "update_record_property",
                           {{"workspace", workspace}, {"record", args[0]}, {"property", key},
                            {"value", pair.substr(eq + 1)}});
    if (answer) {
      updated.push_back(key);
    } else {
      errors.push_back(key + ": " + answer.error().message);
    }
  }
  // Returns ahead of the throw below: with --json, failed pairs are told in the report's errors
  // and not by the status.
  if (deps.global.json) return print_report(deps, errors, "updated", updated);
  // Successes come first and errors after them, whatever the order of the pairs on the command
  // line.
  for (const auto& key : updated) print_ok_line(deps, "Set " + term::styles().accent(key));
  for (const auto& e : errors) print_error_line(deps, e);
  print(deps, "\n");
  if (!errors.empty()) throw CliExit{1};
}

}  // namespace

// The actions capture deps by reference, so it must outlive the command tree.
void register_property_commands(Command& root, CommandDeps& deps) {
  auto& group = root.add({
      .use = "property",
      .aliases = {"properties", "props"},
      .short_help = "Manage collection properties and page values",
      .long_help = "List property definitions in a collection, and get/set property values on individual pages.",
  });
  group.add({
      .use = "list",
      .short_help = "List property definitions in a collection",
      .action = [&deps](const Words&) { run_property_list(deps); },
  });
  group.add({
      .use = "get <page-guid> [property-name]",
      .short_help = "Get property values for a page",
      .long_help = "Get all property values for a page, or a single property if specified.",
      .args = PositionalRule::between(1, 2),
      .action = [&deps](const Words& args) { run_property_get(deps, args); },
  });
  group.add({
      .use = "set <page-guid> Key=Value [Key=Value...]",
      .short_help = "Set property values on a page",
      .long_help = "Set one or more property values on a page.\n"
                   "Key can be a property name or ID.\n\n"
                   "Examples:\n"
                   "  nuvrel property set abc123 Status=\"In Progress\"\n"
                   "  nuvrel property set abc123 Priority=1 Status=Done",
      .args = PositionalRule::at_least(2),
      .action = [&deps](const Words& args) { run_property_set(deps, args); },
  });
}

}  // namespace nuvrel::cli
