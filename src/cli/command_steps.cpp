#include "cli/command_steps.h"

#include "base/json_writer.h"
#include "cli/cli_exit.h"
#include "cli/options.h"
#include "cli/tool_client.h"
#include "term/style.h"

namespace nuvrel::cli {

std::string call_or_exit(const GlobalOptions& global, std::string_view tool, const boost::json::object& arguments) {
  auto text = call_tool(global.port, tool, arguments);
  if (!text) fail_command(text.error().message);
  return std::move(*text);
}

void fail_command(std::string_view message) {
  term::print_error(message);
  throw CliExit{1};
}

bool printed_as_json(const GlobalOptions& global, std::string_view text) {
  if (!global.json) return false;
  term::print_json(text);
  return true;
}

void print_unparsed(std::string_view text) {
  term::print(text);
  term::print("\n");
}

void print_heading(std::string_view heading) {
  term::print(term::styles().heading(heading));
  term::print("\n\n");
}

void print_listing(std::string_view heading, const term::Row& headers, const std::vector<term::Row>& rows) {
  term::print("\n");
  print_heading(heading);
  term::print_table(headers, rows);
  term::print("\n");
}

void print_name_line(std::string_view name, std::string_view guid) {
  const auto& s = term::styles();
  term::print("  " + s.bold(name) + "  " + s.dim(guid) + "\n");
}

void print_success(std::string_view message) {
  term::print_ok(message);
  term::print("\n");
}

void print_confirmation(std::string_view flag, std::string_view key, std::string_view value) {
  base::JsonWriter w;
  w.begin_object().key(flag).boolean(true).key(key).string(value).end_object();
  term::print_json(w.str());
}

void set_if_not_empty(boost::json::object& arguments, std::string_view key, std::string_view value) {
  if (!value.empty()) arguments[key] = value;
}

void set_if_positive(boost::json::object& arguments, std::string_view key, int value) {
  if (value > 0) arguments[key] = value;
}

std::string join_words(const std::vector<std::string>& words, std::string_view separator, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < words.size(); ++i) {
    if (i > first) out += separator;
    out += words[i];
  }
  return out;
}

}  // namespace nuvrel::cli
