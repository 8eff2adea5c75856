// The generated shell completions, run by the shells themselves.

#include "support/find_tool.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nuvrel::test {
namespace {

// Folder of the built completion files; the tests read nuvrelcli.bash, nuvrelcli.fish and
// _nuvrelcli from it.
const std::string k_docs = std::string(NUVREL_BUILD_DIR) + "/docs/";

// Sorting makes the comparison independent of the order a shell lists candidates in. Empty lines
// are dropped because printf writes one newline even for an empty COMPREPLY, and that has to
// compare equal to an empty expected list.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  std::ranges::sort(out);
  return out;
}

// Makes a word literal for the shell. A single quote cannot stand inside single quotes, so it
// closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'. An empty word
// becomes '', which keeps it as an element of COMP_WORDS.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct BashCase {
  /// The words as bash splits the line (it makes "=" a word of its own);
  /// the last one is being completed.
  std::vector<std::string> words;
  // In byte order, as lines_of sorts: "--ws-port" comes before "-c" because "-" is lower than "c".
  // Empty means that nothing may be offered.
  std::vector<std::string> expected;
};

// Completes the last word in an interactive bash that has loaded the file,
// as bash does on Tab.
std::vector<std::string> bash_complete(const std::string& bash, std::vector<std::string> words,
                                       const std::string& cwd) {
  std::string array;
  for (const auto& word : words) array += " " + quoted(word);
  // Sets the variables bash would set on Tab and calls the function directly. COMP_CWORD counts
  // from zero, so {"nuvrelcli", "page", ""} gives 2, the empty last word. If the file did not
  // register _nuvrelcli for the command, exit code 3 fails the check below; otherwise the cases
  // that expect no candidates could pass without a working completion.
  const std::string script = "source " + quoted(k_docs + "nuvrelcli.bash") + "\n" +
                             "[[ $(complete -p nuvrelcli) == 'complete -F _nuvrelcli nuvrelcli' ]] || exit 3\n" +
                             "COMP_WORDS=(" + array + " ); COMP_CWORD=" + std::to_string(words.size() - 1) +
                             "\n_nuvrelcli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // The two --no options keep the user's own startup files from changing the result. The working
  // directory decides which paths can be offered.
  const auto r = run_program(bash, {"--norc", "--noprofile", "-i", "-c", script}, {.cwd = cwd});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return lines_of(r.out);
}

TEST(CompletionTest, BashCompletesCommandsAliasesAndOptions) {
  const auto bash = find_tool("bash");
  if (!bash) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  // A folder and a file side by side show which kind an option takes: an empty word after
  // --markdown-mirror must offer only mirror, not main.js, while --file does offer main.js.
  std::filesystem::create_directory(dir / "mirror");
  std::ofstream(dir / "main.js") << "";
  const std::vector<BashCase> cases = {
      {{"nuvrelcli", "pa"}, {"page", "pages"}},
      {{"nuvrelcli", "page", ""}, {"add", "create", "insert", "list", "move", "navigate", "show", "trash", "untrash"}},
      {{"nuvrelcli", "ws", ""}, {"list", "show"}},
      {{"nuvrelcli", "plugin", "update", ""}, {"code", "config", "css"}},
      {{"nuvrelcli", "use", "w"}, {"workspace"}},
      // Option values are no commands, in each of bash's splittings.
      {{"nuvrelcli", "-p", "13100", "plu"}, {"plugin", "plugins"}},
      {{"nuvrelcli", "--port", "=", "13100", "plu"}, {"plugin", "plugins"}},
      {{"nuvrelcli", "--json", "the"}, {"theme"}},
      // The options a command takes: its own, its group's, the global ones.
      {{"nuvrelcli", "page", "list", "--l"}, {"--limit"}},
      {{"nuvrelcli", "export", "decrypt", "--"},
       {"--collection", "--help", "--in", "--json", "--no-color", "--out", "--password", "--port", "--quiet",
        "--verbose", "--workspace"}},
      {{"nuvrelcli", "-"},
       {"--allowed-origin", "--collection", "--force-directory", "--help", "--json", "--markdown-mirror",
        "--markdown-mirror-interval", "--no-color", "--no-repl", "--port", "--quiet", "--verbose", "--workspace",
        "--ws-port", "-c", "-h", "-p", "-q", "-v", "-w"}},
      // Paths after the options that take one, nothing after the others.
      {{"nuvrelcli", "plugin", "update", "code", "--file", "ma"}, {"main.js"}},
      {{"nuvrelcli", "--markdown-mirror", ""}, {"mirror"}},
      {{"nuvrelcli", "--markdown-mirror", "=", ""}, {"mirror"}},
      {{"nuvrelcli", "search", "--limit", ""}, {}},
      // Arguments end the commands; "help" completes command names.
      {{"nuvrelcli", "search", "notes", ""}, {}},
      {{"nuvrelcli", "help", "pa"}, {"page", "pages"}},
      {{"nuvrelcli", "help", "page", "l"}, {"list"}},
      {{"nuvrelcli", "completion"}, {}},
  };
  for (const auto& c : cases) {
    // Used only to name the case when it fails.
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    EXPECT_EQ(bash_complete(*bash, c.words, dir.path()), c.expected) << line;
  }
}

// fish prints each candidate with a tab and its description, so these cases also check the help
// texts. A file name comes without one.
TEST(CompletionTest, FishCompletesCommandsAndOptions) {
  const auto fish = find_tool("fish");
  if (!fish) GTEST_SKIP() << "fish is not installed (scripts/setup installs it)";
  TempDir dir;
  std::ofstream(dir / "main.js") << "";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"nuvrelcli pa", {"page\tManage pages (records)", "pages\tManage pages (records)"}},
      {"nuvrelcli ws ", {"list\tList available workspaces", "show\tShow workspace details including users"}},
      {"nuvrelcli -p 13100 them", {"theme\tManage themes"}},
      {"nuvrelcli page list --li", {"--limit\tMaximum pages to return"}},
      {"nuvrelcli export decrypt --i", {"--in\tInput ZIP file path"}},
      {"nuvrelcli plugin update css --file ma", {"main.js"}},
      {"nuvrelcli help pa", {"page\tManage pages (records)", "pages\tManage pages (records)"}},
  };
  for (const auto& [line, expected] : cases) {
    // The line is quoted as a whole, so the trailing space in "nuvrelcli ws " survives and asks
    // for a new word instead of completing "ws".
    const std::string script = "source " + quoted(k_docs + "nuvrelcli.fish") + "; complete -C " + quoted(line);
    const auto r = run_program(*fish, {"--no-config", "-c", script}, {.cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), expected) << line;
  }
}

// With -n zsh reads the file without executing it, so this checks the syntax and not the
// candidates.
TEST(CompletionTest, ZshFunctionParses) {
  const auto zsh = find_tool("zsh");
  if (!zsh) GTEST_SKIP() << "zsh is not installed (scripts/setup installs it)";
  const auto r = run_program(*zsh, {"-n", k_docs + "_nuvrelcli"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace nuvrel::test
