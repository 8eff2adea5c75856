// Build-time generator: writes the manual page and the shell completions
// from the program's own command tree, so that they never drift from it.

#include "base/files.h"
#include "base/version.h"
#include "cli/commands.h"
#include "cli/completion_scripts.h"
#include "cli/man_page.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace nuvrel;

constexpr std::string_view k_usage =
    "usage: nuvrel_gen_docs PROGRAM DATE OUTDIR\n"
    "Writes OUTDIR/PROGRAM.1, OUTDIR/PROGRAM.bash, OUTDIR/_PROGRAM and OUTDIR/PROGRAM.fish.\n";

bool write(const std::string& path, const std::string& content) {
  if (const auto written = base::files::write_file_atomic(path, content); !written) {
    std::fprintf(stderr, "nuvrel_gen_docs: %s\n", written.error().message.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs(k_usage.data(), stderr);
    return 2;
  }
  const std::string program = argv[1];
  const std::string date = argv[2];
  const std::string dir = argv[3];

  // The tree as the program builds it; nothing here runs a command.
  cli::GlobalOptions global;
  cli::HubOptions hub;
  cli::CommandDeps deps{global, hub, [] {}};
  const auto tree = cli::build_command_tree(deps);
  const cli::Command& root = tree->root();

  const cli::ManPageInfo info{program, base::version_string(), date};
  const bool ok = write(dir + "/" + program + ".1", cli::render_man_page(root, info)) &&
                  write(dir + "/" + program + ".bash", cli::render_bash_completion(root, program)) &&
                  write(dir + "/_" + program, cli::render_zsh_completion(root, program)) &&
                  write(dir + "/" + program + ".fish", cli::render_fish_completion(root, program));
  return ok ? 0 : 1;
}
