// run [script]: a bash script in the browser app's virtual file system,
// whose output and exit status pass straight through.

#include "base/text.h"
#include "cli/cli_exit.h"
#include "cli/command_steps.h"
#include "cli/commands.h"

#include <charconv>
#include <cstdint>

namespace nuvrel::cli {

namespace {

constexpr std::string_view k_exit_marker = "\n\nExit code: ";

/// A decimal number with an optional sign, as the browser app writes the
/// status; 0 for anything else.
std::int64_t parse_status(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

/// The script of the command line: "-" alone reads it from standard input
/// (a closed one fails with its cause), otherwise the words joined by
/// spaces.
std::string script_from(const CommandDeps& deps, const Words& args) {
  if (args.size() == 1 && args[0] == "-") return read_piped_or_exit(deps, Unexamined::read);
  if (args.empty()) fail_command(deps, "No script provided. Usage: nuvrel run \"ls /nuvrel\"");
  return join_words(args, " ");
}

void run_script(const CommandDeps& deps, const Words& args) {
  const std::string script(base::text::trim(script_from(deps, args)));
  if (script.empty()) fail_command(deps, "Empty script");
  const std::string answer = call_or_exit(deps, "bash", {{"script", script}, {"workspace", resolve_workspace(deps)}});

  std::string_view output = answer;
  std::int64_t status = 0;
  if (const auto marker = output.rfind(k_exit_marker); marker != std::string_view::npos) {
    status = parse_status(base::text::trim(output.substr(marker + k_exit_marker.size())));
    output = output.substr(0, marker);
  }
  if (!output.empty() && output != "(no output)") {
    print(deps, output);
    if (!output.ends_with('\n')) print(deps, "\n");
  }
  // An exit status is one byte: 256 would read as success, -1 as 255.
  if (status != 0) throw CliExit{status >= 1 && status <= 255 ? static_cast<int>(status) : 1};
}

}  // namespace

void register_run_commands(Command& root, CommandDeps& deps) {
  root.add({
      .use = "run [script]",
      .short_help = "Execute a bash command on the Nuvrel VFS",
      .long_help = "Execute a bash script on the Nuvrel virtual filesystem.\n\n"
                   "The script runs in the same environment as the in-app terminal,\n"
                   "with access to all workspace data under /nuvrel/.\n\n"
                   "Examples:\n"
                   "  nuvrel run \"ls /nuvrel\"\n"
                   "  nuvrel run \"cat /nuvrel/project/inbox.md | grep TODO\"\n"
                   "  echo \"ls /nuvrel\" | nuvrel run -\n"
                   "  nuvrel run -w myworkspace \"ls /nuvrel\"",
      .action = [&deps](const Words& args) { run_script(deps, args); },
      .flags_in_use_line = false,
  });
}

}  // namespace nuvrel::cli
