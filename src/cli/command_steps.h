#pragma once

#include "base/result.h"
#include "cli/stdin_input.h"
#include "term/output.h"

#include <cstdint>
#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

/// The steps every workspace command shares: resolve the workspace (and the
/// collection), call one tool through the hub, then print its error, its
/// JSON (--json) or a layout for people. Every step reaches the hub and the
/// output through the command dependencies (CommandDeps), so that tests can
/// run a command against a table of answers. A step that fails prints its
/// message and ends the command with CliExit{1}.
namespace nuvrel::cli {

struct CommandDeps;

/// The workspace to act on: --workspace as typed, else the stored one, else
/// the only workspace of all connected organizations. Otherwise prints why
/// (listing the choices when there are several) and ends the command.
std::string resolve_workspace(const CommandDeps& deps);

/// The collection to act on: --collection as typed, else the stored one;
/// otherwise prints how to give one and ends the command.
std::string require_collection(const CommandDeps& deps);

/// One tool call whose failure the caller handles itself.
base::Result<std::string> try_call(const CommandDeps& deps, std::string_view tool,
                                   const boost::json::object& arguments);

/// The text of the tool's answer; on an error prints it and ends the command.
std::string call_or_exit(const CommandDeps& deps, std::string_view tool, const boost::json::object& arguments);

/// Prints `message` as an error and ends the command with status 1.
[[noreturn]] void fail_command(const CommandDeps& deps, std::string_view message);

/// With --json prints the text re-indented (or unchanged when it is not
/// JSON) and returns true; the command then stops.
bool printed_as_json(const CommandDeps& deps, std::string_view text);

/// A command that only changes something: call the tool, then with --json
/// print its answer, else the success message and a blank line.
void call_and_confirm(const CommandDeps& deps, std::string_view tool, const boost::json::object& arguments,
                      std::string_view message);

/// The confirmation of a creation: "<what> <guid>" with the GUID of the
/// answer dimmed, or the answer itself when it names no GUID.
void print_created(const CommandDeps& deps, std::string_view answer, std::string_view what);

/// Writes text unchanged to the command's output.
void print(const CommandDeps& deps, std::string_view text);

/// A result the command cannot read, shown as it came.
void print_unparsed(const CommandDeps& deps, std::string_view text);

/// A blank line, the heading, a blank line, the table, a blank line.
void print_listing(const CommandDeps& deps, std::string_view heading, const term::Row& headers,
                   const std::vector<term::Row>& rows);

/// The heading alone with the blank line below it ("  Users" after a name line).
void print_heading(const CommandDeps& deps, std::string_view heading);

/// The table alone ("  (none)" without rows).
void print_table(const CommandDeps& deps, const term::Row& headers, const std::vector<term::Row>& rows);

/// "  <name>  <guid>": the name emphasised, the GUID dimmed.
void print_name_line(const CommandDeps& deps, std::string_view name, std::string_view guid);

/// A success message and the blank line after it.
void print_success(const CommandDeps& deps, std::string_view message);

/// One success or error line, without the blank line.
void print_ok_line(const CommandDeps& deps, std::string_view message);
void print_error_line(const CommandDeps& deps, std::string_view message);

/// A confirmation object {"<flag>": true, "<key>": value} through print_json;
/// any value gives valid JSON.
void print_confirmation(const CommandDeps& deps, std::string_view flag, std::string_view key,
                        std::string_view value);

/// The report of a command that works item by item: {"errors": [...],
/// "<done_key>": [...]} indented by two spaces, an empty list written as null.
void print_report(const CommandDeps& deps, const std::vector<std::string>& errors, std::string_view done_key,
                  const std::vector<std::string>& done);

/// Content "piped via stdin": everything on the command's input when it is a
/// pipe or a file, empty text at a terminal; a read failure ends the command
/// with "Failed to read stdin: <reason>".
std::string read_piped_or_exit(const CommandDeps& deps, Unexamined unexamined = Unexamined::empty);

/// Adds the argument only when it carries something: a non-empty string, a
/// number above zero.
void set_if_not_empty(boost::json::object& arguments, std::string_view key, std::string_view value);
void set_if_positive(boost::json::object& arguments, std::string_view key, std::int64_t value);

/// The words from `first` on, joined by `separator`.
std::string join_words(const std::vector<std::string>& words, std::string_view separator, std::size_t first = 0);

/// The most common command: call the tool, then with --json print its answer,
/// else read it with `parse` (returning an optional) and print it with
/// `render`; an answer that cannot be read is shown as it came.
template <class Parse, class Render>
void call_and_show(const CommandDeps& deps, std::string_view tool, const boost::json::object& arguments,
                   Parse parse, Render render) {
  const std::string text = call_or_exit(deps, tool, arguments);
  if (printed_as_json(deps, text)) return;
  auto parsed = parse(text);
  if (!parsed) return print_unparsed(deps, text);
  render(*parsed);
}

}  // namespace nuvrel::cli
