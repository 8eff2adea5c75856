/*
 * Renders the bash completion script as text from the command tree. index_commands turns the tree
 * into entries, which become the case branches of two generated shell helpers: one resolves a
 * typed word to a subcommand path, the other sets the word lists of a path. The fixed body in
 * k_body calls both while it walks the command line, so the variable names the branches assign
 * must match the ones it declares.
 */
#include "cli/command_index.h"
#include "cli/completion_scripts.h"
#include "cli/completion_words.h"

#include <fmt/format.h>

namespace nuvrel::cli {
namespace {

// The branches assign cmds, opts, texts, files and dirs without declaring them: bash scopes
// dynamically, so the values land in the locals of the k_body function that made the call.
std::string at_cases(const std::vector<CommandEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    const CompletionWords words = completion_words(entry);
    std::string cmds;
    for (const auto& item : words.commands) cmds += (cmds.empty() ? "" : " ") + item.word;
    std::string opts;
    for (const auto& item : words.options) opts += (opts.empty() ? "" : " ") + item.word;
    // Each list is one quoted string, not an array. The walk looks for an option with a space on
    // both sides, so -p is not found inside --port.
    out += fmt::format("    {})\n      cmds={} opts={}\n      texts={} files={} dirs={} ;;\n",
                       shell_quote(join_path(entry.path)), shell_quote(cmds), shell_quote(opts),
                       shell_quote(join_path(words.text_values)), shell_quote(join_path(words.file_values)),
                       shell_quote(join_path(words.directory_values)));
  }
  return out;
}

// The walk over the words typed so far finds the command being completed:
// option values are skipped, a word that names no subcommand is an argument
// (no subcommand follows it), and "help" completes command names again.
constexpr const char* k_body = R"(
{fn}() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} prev= cmdpath= word REPLY
  local cmds opts texts files dirs stop= args_only= i=1
  while (( i < COMP_CWORD )); do
    word=${{COMP_WORDS[i]}}
    {prefix}_at "$cmdpath"
    if [[ -z $args_only && $word == -- ]]; then
      args_only=1
    elif [[ -z $args_only && $word == -?* ]]; then
      # bash splits "--opt=value" into three words.
      if [[ ${{COMP_WORDS[i+1]}} == = ]]; then
        (( i += 2 ))
      elif [[ " $texts $files $dirs " == *" $word "* ]]; then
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
  COMPREPLY=()
  prev=${{COMP_WORDS[COMP_CWORD-1]}}
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && (( COMP_CWORD >= 2 )); then
    prev=${{COMP_WORDS[COMP_CWORD-2]}}
  fi
  if [[ -z $args_only && $prev == -?* ]]; then
    if [[ " $files " == *" $prev "* ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    elif [[ " $dirs " == *" $prev "* ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
    elif [[ " $texts " == *" $prev "* ]]; then
      return
    fi
  fi
  if [[ -z $args_only && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  elif [[ -z $stop ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$cmds" -- "$cur")
  fi
}}
complete -F {fn} {program}
)";

}  // namespace

std::string render_bash_completion(const Command& root, std::string_view program) {
  const auto entries = index_commands(root);
  // For a program called my-tool the completion function is _my_tool and its helpers are
  // __my_tool_child and __my_tool_at.
  const std::string fn = "_" + function_name(program);
  const std::string prefix = "_" + fn;
  std::string out = fmt::format("# bash completion for {}{:>40}\n", program, "-*- shell-script -*-");
  out += "# Generated from the program's command tree at build time; edit the generator, not this file.\n\n";
  out += "# REPLY: the path of the subcommand of path $1 that word $2 names.\n";
  // A word that names no subcommand falls to the last branch; its status 1 makes the walk set stop
  // and take the word as an argument.
  out += prefix + "_child() {\n  case \"$1/$2\" in\n" + child_case_branches(entries) + "    *) return 1 ;;\n  esac\n}\n\n";
  out += "# The subcommands and options completed at path $1, and the options whose\n"
         "# value is free text, a file or a directory.\n";
  // The lists are emptied first because the case has no default branch: a path without one would
  // otherwise keep the words of the previous call.
  out += prefix + "_at() {\n  cmds= opts= texts= files= dirs=\n  case \"$1\" in\n" + at_cases(entries) +
         "  esac\n}\n";
  // k_body is a format string, so its shell braces are doubled; the helpers above are joined with
  // + and keep single ones.
  out += fmt::format(k_body, fmt::arg("fn", fn), fmt::arg("prefix", prefix), fmt::arg("program", program));
  return out;
}

}  // namespace nuvrel::cli
