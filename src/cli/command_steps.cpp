#include "cli/command_steps.h"

#include "base/json_writer.h"
#include "cli/cli_exit.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/stdin_input.h"
#include "cli/tool_results.h"
#include "term/style.h"

namespace nuvrel::cli {

base::Result<std::string> try_call(const CommandDeps& deps, std::string_view tool,
                                   const boost::json::object& arguments) {
  return deps.tool_caller(deps.global.port, tool, arguments);
}

std::string call_or_exit(const CommandDeps& deps, std::string_view tool, const boost::json::object& arguments) {
  auto text = try_call(deps, tool, arguments);
  // fail_command throws, so the dereference below is reached only when the call gave a value.
  if (!text) fail_command(deps, text.error().message);
  return std::move(*text);
}

void fail_command(const CommandDeps& deps, std::string_view message) {
  term::print_error(message, deps.out);
  // Thrown rather than ending the process, so that destructors run and CommandTree::dispatch can
  // return the code; the shell can then go on to its next line.
  throw CliExit{1};
}

bool printed_as_json(const CommandDeps& deps, std::string_view text) {
  if (!deps.global.json) return false;
  term::print_json(text, deps.out);
  return true;
}

void call_and_confirm(const CommandDeps& deps, std::string_view tool, const boost::json::object& arguments,
                      std::string_view message) {
  const std::string text = call_or_exit(deps, tool, arguments);
  // With --json the tool's answer is the whole output; the success message would break it as JSON.
  if (printed_as_json(deps, text)) return;
  print_success(deps, message);
}

void print_created(const CommandDeps& deps, std::string_view answer, std::string_view what) {
  auto guid = parse_string_member(answer, "guid");
  print_success(deps, guid ? std::string(what) + " " + term::styles().dim(*guid) : std::string(answer));
}

void print(const CommandDeps& deps, std::string_view text) { term::print(text, deps.out); }

void print_unparsed(const CommandDeps& deps, std::string_view text) {
  print(deps, text);
  print(deps, "\n");
}

void print_heading(const CommandDeps& deps, std::string_view heading) {
  print(deps, term::styles().heading(heading) + "\n\n");
}

void print_table(const CommandDeps& deps, const term::Row& headers, const std::vector<term::Row>& rows) {
  term::print_table(headers, rows, deps.out);
}

void print_listing(const CommandDeps& deps, std::string_view heading, const term::Row& headers,
                   const std::vector<term::Row>& rows) {
  print(deps, "\n");
  print_heading(deps, heading);
  print_table(deps, headers, rows);
  print(deps, "\n");
}

void print_name_line(const CommandDeps& deps, std::string_view name, std::string_view guid) {
  const auto& s = term::styles();
  print(deps, "  " + s.bold(name) + "  " + s.dim(guid) + "\n");
}

void print_success(const CommandDeps& deps, std::string_view message) {
  print_ok_line(deps, message);
  print(deps, "\n");
}

void print_ok_line(const CommandDeps& deps, std::string_view message) { term::print_ok(message, deps.out); }

void print_error_line(const CommandDeps& deps, std::string_view message) { term::print_error(message, deps.out); }

void print_confirmation(const CommandDeps& deps, std::string_view flag, std::string_view key,
                        std::string_view value) {
  base::JsonWriter w;
  w.begin_object().key(flag).boolean(true).key(key).string(value).end_object();
  term::print_json(w.str(), deps.out);
}

void print_report(const CommandDeps& deps, const std::vector<std::string>& errors, std::string_view done_key,
                  const std::vector<std::string>& done) {
  base::JsonWriter w("  ");
  w.begin_object();
  // One loop writes both lists, errors first. The key is chosen by comparing addresses, so two
  // lists with equal contents are still told apart. With no errors, done_key "deleted" and done
  // {"a"}, the object holds "errors": null and then "deleted": ["a"].
  for (const auto* list : {&errors, &done}) {
    w.key(list == &errors ? std::string_view("errors") : done_key);
    if (list->empty()) {
      w.null();
      continue;
    }
    w.begin_array();
    for (const auto& item : *list) w.string(item);
    w.end_array();
  }
  w.end_object();
  print(deps, w.str() + "\n");
}

std::string read_piped_or_exit(const CommandDeps& deps, Unexamined unexamined) {
  auto piped = read_piped_input(deps.input_fd, unexamined);
  if (!piped) fail_command(deps, "Failed to read stdin: " + piped.error().message);
  return std::move(*piped);
}

void set_if_not_empty(boost::json::object& arguments, std::string_view key, std::string_view value) {
  if (!value.empty()) arguments[key] = value;
}

void set_if_positive(boost::json::object& arguments, std::string_view key, std::int64_t value) {
  // Zero and negative numbers both count as not given, so a tool that needs an explicit 0 must
  // have it set directly.
  if (value > 0) arguments[key] = value;
}

std::string join_words(const std::vector<std::string>& words, std::string_view separator, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < words.size(); ++i) {
    // Compared with first, not 0, so the result never starts with a separator. Words {"a", "b",
    // "c"} with a space and first 1 give "b c"; a first at or past the end gives empty text.
    if (i > first) out += separator;
    out += words[i];
  }
  return out;
}

}  // namespace nuvrel::cli
