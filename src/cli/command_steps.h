#pragma once

#include "term/output.h"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

/// The steps every workspace command shares: resolve the workspace (and the
/// collection), call one tool through the hub, then print its error, its
/// JSON (--json) or a layout for people. A step that fails prints its
/// message and ends the command with CliExit{1}.
namespace nuvrel::cli {

struct GlobalOptions;

/// The workspace to act on: --workspace as typed, else the stored one, else
/// the only workspace of all connected organizations. Otherwise prints why
/// (listing the choices when there are several) and ends the command.
std::string resolve_workspace(const GlobalOptions& global);

/// The collection to act on: --collection as typed, else the stored one;
/// otherwise prints how to give one and ends the command.
std::string require_collection(const GlobalOptions& global);

/// The text of the tool's answer; on an error prints it and ends the command.
std::string call_or_exit(const GlobalOptions& global, std::string_view tool, const boost::json::object& arguments);

/// Prints `message` as an error and ends the command with status 1.
[[noreturn]] void fail_command(std::string_view message);

/// With --json prints the text re-indented (or unchanged when it is not
/// JSON) and returns true; the command then stops.
bool printed_as_json(const GlobalOptions& global, std::string_view text);

/// A result the command cannot read, shown as it came.
void print_unparsed(std::string_view text);

/// A blank line, the heading, a blank line, the table, a blank line.
void print_listing(std::string_view heading, const term::Row& headers, const std::vector<term::Row>& rows);

/// The heading alone with the blank line below it ("  Users" after a name line).
void print_heading(std::string_view heading);

/// "  <name>  <guid>": the name emphasised, the GUID dimmed.
void print_name_line(std::string_view name, std::string_view guid);

/// A success message and the blank line after it.
void print_success(std::string_view message);

/// A confirmation object {"<flag>": true, "<key>": value} through print_json;
/// any value gives valid JSON.
void print_confirmation(std::string_view flag, std::string_view key, std::string_view value);

/// Adds the argument only when it carries something: a non-empty string, a
/// number above zero.
void set_if_not_empty(boost::json::object& arguments, std::string_view key, std::string_view value);
void set_if_positive(boost::json::object& arguments, std::string_view key, int value);

/// The words from `first` on, joined by `separator`.
std::string join_words(const std::vector<std::string>& words, std::string_view separator, std::size_t first = 0);

}  // namespace nuvrel::cli
