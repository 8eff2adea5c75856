/*
 * Renders the zsh completion function file as text from the command tree. It follows the same plan
 * as the bash renderer, with generated _child and _at helpers and a fixed body that walks the
 * words, but it writes real zsh arrays and hands the results to _describe, _files and _message.
 * The helpers fill variables that are local to the body, so names must agree on both sides.
 */
#include "cli/command_index.h"
#include "cli/completion_scripts.h"
#include "cli/completion_words.h"

#include <fmt/format.h>

namespace nuvrel::cli {
namespace {

// "word:help" as _describe reads it; a colon in the word must be escaped.
std::string described(const CompletionItem& item) {
  // Only the word needs escaping: _describe splits at the first unescaped colon, so later colons
  // in the help text stay part of it.
  std::string word;
  for (const char c : item.word) word += c == ':' ? std::string("\\:") : std::string(1, c);
  return shell_quote(word + ":" + item.help);
}

std::string array(const std::vector<CompletionItem>& items) {
  std::string out = "(";
  // The size is 1 while out holds just the opening parenthesis, so the first item gets no space
  // before it. No items give "()", an empty array.
  for (const auto& item : items) out += (out.size() > 1 ? " " : "") + described(item);
  return out + ")";
}

// Plain words without help, for the lists that the body searches rather than displays.
std::string array(const Words& words) {
  std::string out = "(";
  for (const auto& word : words) out += (out.size() > 1 ? " " : "") + shell_quote(word);
  return out + ")";
}

// cmds and opts carry help for _describe. texts, files and dirs hold bare spellings because the
// body looks them up with the (Ie) subscript, which matches a whole element exactly and yields 0
// when there is none.
std::string at_cases(const std::vector<CommandEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    const CompletionWords words = completion_words(entry);
    out += fmt::format("    {})\n      cmds={}\n      opts={}\n      texts={} files={} dirs={} ;;\n",
                       shell_quote(join_path(entry.path)), array(words.commands), array(words.options),
                       array(words.text_values), array(words.file_values), array(words.directory_values));
  }
  return out;
}

// The same walk as the bash completion: option values are skipped, a word
// that names no subcommand is an argument, "help" completes command names.
constexpr const char* k_body = R"(
{fn}() {{
  local cmdpath= word REPLY stop= args_only= cur prev
  local -a cmds opts texts files dirs
  local -i i=2
  while (( i < CURRENT )); do
    word=${{words[i]}}
    {prefix}_at "$cmdpath"
    if [[ -z $args_only && $word == -- ]]; then
      args_only=1
    elif [[ -z $args_only && $word == -?* ]]; then
      if [[ $word != *=* ]] && (( ${{texts[(Ie)$word]}} + ${{files[(Ie)$word]}} + ${{dirs[(Ie)$word]}} )); then
        (( i++ ))
      fi
    elif [[ -z $stop ]] && {prefix}_child "$cmdpath" "$word"; then
      cmdpath=$REPLY
      [[ $cmdpath == help ]] && cmdpath=
    else
      stop=1
    fi
    (( i++ ))
  done
  {prefix}_at "$cmdpath"
  cur=${{words[CURRENT]}}
  prev=${{words[CURRENT-1]}}
  if [[ -z $args_only && $cur == -?*=* ]]; then
    prev=${{cur%%=*}}
    compset -P '*='
  elif [[ -n $args_only || $prev != -?* ]]; then
    prev=
  fi
  if [[ -n $prev ]]; then
    if (( ${{files[(Ie)$prev]}} )); then
      _files
      return
    elif (( ${{dirs[(Ie)$prev]}} )); then
      _files -/
      return
    elif (( ${{texts[(Ie)$prev]}} )); then
      _message -e values 'value'
      return
    fi
  fi
  if [[ -z $args_only && $cur == -* ]]; then
    _describe -t options option opts
  elif [[ -z $stop ]]; then
    _describe -t commands command cmds
  fi
}}

{fn} "$@"
)";

}  // namespace

std::string render_zsh_completion(const Command& root, std::string_view program) {
  const auto entries = index_commands(root);
  const std::string fn = "_" + function_name(program);
  const std::string prefix = "_" + fn;
  // compinit reads the #compdef tag from the first line of the file, so nothing may be written
  // before it.
  std::string out = fmt::format("#compdef {}\n", program);
  out += "# zsh completion, generated from the program's command tree at build time;\n"
         "# edit the generator, not this file.\n\n";
  out += "# REPLY: the path of the subcommand of path $1 that word $2 names.\n";
  // The branches are the same text as in the bash script; status 1 tells the walk that the word is
  // an argument.
  out += prefix + "_child() {\n  case \"$1/$2\" in\n" + child_case_branches(entries) + "    *) return 1 ;;\n  esac\n}\n\n";
  out += "# The subcommands and options completed at path $1 (word:help), and the\n"
         "# options whose value is free text, a file or a directory.\n";
  // The arrays are reset before the case, which has no default branch, so a path without one ends
  // up with empty lists instead of those of the last call.
  out += prefix + "_at() {\n  cmds=() opts=() texts=() files=() dirs=()\n  case \"$1\" in\n" + at_cases(entries) +
         "  esac\n}\n";
  // The body ends by calling the function it defines. zsh autoloads the file and runs its text on
  // the first completion, which would otherwise define the functions and offer nothing.
  out += fmt::format(k_body, fmt::arg("fn", fn), fmt::arg("prefix", prefix));
  return out;
}

}  // namespace nuvrel::cli
