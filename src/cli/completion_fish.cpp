/*
 * Renders the fish completion script as text from the command tree. Unlike the bash and zsh
 * scripts, which compute their answer in one function, it declares a complete line for each
 * subcommand word and option, and a condition on the line decides whether it applies. That
 * condition calls a generated helper that walks the typed words with two lookup functions, one for
 * subcommand paths and one for options whose value must be skipped.
 */
#include "cli/command_index.h"
#include "cli/completion_scripts.h"
#include "cli/completion_words.h"

#include <fmt/format.h>

namespace nuvrel::cli {
namespace {

// Inside fish's single quotes only the backslash and the quote are special.
std::string fish_quote(std::string_view text) {
  // For example, it's becomes 'it\'s'.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// One case per subcommand, with a pattern for its name and for each alias; the echoed path uses
// the name alone. A root command page with the alias p gives the patterns '/page' and '/p', and
// both print page, so the later lookups need to know one path only.
std::string child_cases(const std::vector<CommandEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    for (const Command* child : entry.command->children()) {
      std::string patterns;
      for (const auto& word : names_and_aliases(*child))
        patterns += " " + fish_quote(join_path(entry.path) + "/" + word);
      Words child_path = entry.path;
      child_path.push_back(child->name());
      out += fmt::format("        case{}\n            echo {}\n", patterns, fish_quote(join_path(child_path)));
    }
  }
  return out;
}

// The three kinds of value are merged here, because the walk only has to know whether the next
// word belongs to the option. What to offer for that value is decided in option_line.
std::string value_option_cases(const std::vector<CommandEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    const CompletionWords words = completion_words(entry);
    Words values = words.text_values;
    values.insert(values.end(), words.file_values.begin(), words.file_values.end());
    values.insert(values.end(), words.directory_values.begin(), words.directory_values.end());
    // A command without such options gets no case; the function then prints nothing and the walk
    // skips no word.
    if (values.empty()) continue;
    std::string list;
    for (const auto& value : values) list += " " + fish_quote(value);
    // One spelling per line: fish splits a command substitution at line feeds, so contains
    // receives them as separate arguments.
    out += fmt::format("        case {}\n            printf '%s\\n'{}\n", fish_quote(join_path(entry.path)), list);
  }
  return out;
}

// `condition` is either empty or a complete " -n ..." argument with its leading space, and is
// pasted in unchanged.
std::string option_line(std::string_view program, const std::string& condition, const Option& o) {
  std::string line = fmt::format("complete -c {}{}", program, condition);
  if (!o.short_name().empty()) line += " -s " + fish_quote(o.short_name());
  line += " -l " + fish_quote(o.long_name()) + " -d " + fish_quote(o.help());
  // The script turns file completion off for the program with complete -f. A file value turns it
  // back on with -F, while -x requires a value and offers no files, so a text value gets no
  // suggestions. A flag gets none of these and takes no value.
  if (!o.is_flag()) {
    switch (o.kind_of_value()) {
      case Option::ValueKind::file: line += " -r -F"; break;
      case Option::ValueKind::directory: line += " -x -a '(__fish_complete_directories)'"; break;
      case Option::ValueKind::text: line += " -x"; break;
    }
  }
  return line + "\n";
}

std::string complete_lines(const Command& root, const std::vector<CommandEntry>& entries, std::string_view program,
                           const std::string& prefix) {
  std::string out;
  for (const auto& entry : entries) {
    // Quoted twice because fish reads it twice: once as an argument of complete, then as code when
    // the condition runs. For the path page the argument is '__nuvrel_at \'page\'' if the program
    // is nuvrel.
    const std::string at = fmt::format(" -n {}", fish_quote(prefix + "_at " + fish_quote(join_path(entry.path))));
    for (const Command* child : entry.command->children())
      for (const auto& word : names_and_aliases(*child))
        out += fmt::format("complete -c {}{} -a {} -d {}\n", program, at, fish_quote(word),
                           fish_quote(child->spec().short_help));
    // Global options are offered everywhere, once; the others where they
    // are accepted.
    for (const Option* o : entry.options) {
      // A global option turns up in the entries of several commands. It is written at the root
      // entry alone, with no condition, which avoids a duplicate line per command.
      if (!is_global_option(root, o)) {
        out += option_line(program, at, *o);
      } else if (entry.path.empty()) {
        out += option_line(program, "", *o);
      }
    }
  }
  return out;
}

// The walk over the words typed so far finds the command being completed,
// as in the bash and zsh completions.
constexpr const char* k_helpers = R"(
# The path of the command being completed.
function {prefix}_path
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l cmdpath ''
    set -l skip 0
    for word in $tokens
        if test $skip -eq 1
            set skip 0
            continue
        end
        switch $word
            case '--'
                break
            case '-?*'
                if not string match -q -- '*=*' $word; and contains -- $word ({prefix}_value_options $cmdpath)
                    set skip 1
                end
            case '*'
                set -l child ({prefix}_child $cmdpath $word); or break
                set cmdpath $child
                test "$cmdpath" = help; and set cmdpath ''
        end
    end
    echo $cmdpath
end

function {prefix}_at --argument-names want
    set -l cmdpath ({prefix}_path)
    test "$cmdpath" = "$want"
end

complete -c {program} -f
)";

}  // namespace

std::string render_fish_completion(const Command& root, std::string_view program) {
  const auto entries = index_commands(root);
  const std::string prefix = "__" + function_name(program);
  std::string out = fmt::format("# fish completion for {}, generated from the program's command tree at\n", program);
  out += "# build time; edit the generator, not this file.\n\n";
  out += "# The path of the subcommand of path $argv[1] that word $argv[2] names.\n";
  // The status 1 of the default case passes through the set that captures the output, so the "or
  // break" in the walk ends it at the first word that is no subcommand.
  out += "function " + prefix + "_child\n    switch \"$argv[1]/$argv[2]\"\n" + child_cases(entries) +
         "        case '*'\n            return 1\n    end\nend\n\n";
  out += "# The spellings of the options that take a value at path $argv[1].\n";
  out += "function " + prefix + "_value_options\n    switch \"$argv[1]\"\n" + value_option_cases(entries) +
         "    end\nend\n";
  out += fmt::format(k_helpers, fmt::arg("prefix", prefix), fmt::arg("program", program));
  out += "\n" + complete_lines(root, entries, program, prefix);
  return out;
}

}  // namespace nuvrel::cli
