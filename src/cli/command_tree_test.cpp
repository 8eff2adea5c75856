/*
 * Runs whole command lines through a CommandTree in process and checks the exit code, what the
 * action saw, and the text sent to the help and error streams. The fixture binds options to a
 * Values struct, and the recording actions turn those values and their positional words into one
 * string, so a single comparison covers parsing, option assignment and dispatch. Two temporary
 * files stand in for the output streams and are read back piece by piece. Googletest builds a new
 * fixture for each test, but the runs inside one test share a tree, so they also check that
 * nothing leaks from one run into the next.
 */
#include "cli/command_tree.h"

#include "cli/cli_exit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace nuvrel::cli {
namespace {

// Reads back what was written to a temporary stream since the last take.
class Capture {
 public:
  // The temporary file is open for both writing and reading, so the tree can print to the same
  // stream that take() reads back. It vanishes when closed.
  Capture() : m_file(std::tmpfile()) {}
  ~Capture() { std::fclose(m_file); }
  std::FILE* file() const { return m_file; }
  std::string take() {
    // Reading moves the one file position that writing uses too, so the end is noted first and
    // restored afterwards. If a first run wrote 20 bytes, take() reads 0 to 20 and sets m_taken to
    // 20, and the next take starts there. The seeks are also what C requires when an update stream
    // switches between writing and reading.
    std::fflush(m_file);
    const long end = std::ftell(m_file);
    std::fseek(m_file, m_taken, SEEK_SET);
    std::string out;
    char buf[4096];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, m_file)) out.append(buf, n);
    // Puts the position back at the end, so that the next run appends after the text already
    // taken.
    std::fseek(m_file, end, SEEK_SET);
    m_taken = end;
    return out;
  }

 private:
  // Owned here; the tree only borrows the pointer through set_output.
  std::FILE* m_file;
  // Offset of the first byte not yet returned by take().
  long m_taken = 0;
};

// The initial values double as the options' defaults: the fixture binds these variables before any
// run, so the help shows "Port (default 100)" and later runs return to 100. The non-zero port and
// ws_port make a default visible in the help, while the zero limit is expected to show none.
struct Values {
  std::int64_t port = 100;
  bool verbose = false;
  bool quiet = false;
  std::string name;
  std::int64_t ws_port = 7;
  std::vector<std::string> tags;
  std::int64_t limit = 0;
};

// A tree with one command per positional rule and the option shapes of the
// program: persistent globals on the root, local options shared by the root
// and one subcommand, a group with aliases and a repeatable option.
class CommandTreeTest : public ::testing::Test {
 protected:
  CommandTreeTest()
      : tree({.use = "tool",
              .short_help = "A tool",
              .args = PositionalRule::none(),
              .action = record("tool")}) {
    // Unstyled help lets the tests compare the text exactly.
    tree.set_output(out.file(), err.file(), false);
    Command& root = tree.root();
    root.option("-p,--port", v.port, "Port").persistent();
    root.flag("-v,--verbose", v.verbose, "Verbose").persistent();
    root.flag("-q,--quiet", v.quiet, "Quiet").persistent();
    root.option("-n,--name", v.name, "Name").persistent();
    // Not persistent, unlike the four options above, so apply_options accepts it only where the
    // chosen command has an option of the same long name. The same holds for --tag.
    root.option("--ws-port", v.ws_port, "Socket port");
    root.option("--tag", v.tags, "Tag");
    // Same long name and same variable as the root's option. For "--ws-port 9 serve" the value is
    // parsed at the root, then apply_options looks the name up on serve and assigns it there.
    root.add({.use = "serve", .action = record("serve")}).option("--ws-port", v.ws_port, "Socket port");
    root.add({.use = "exact <a> <b>", .args = PositionalRule::exactly(2), .action = record("exact")});
    root.add({.use = "least", .args = PositionalRule::at_least(1), .action = record("least")});
    root.add({.use = "most", .args = PositionalRule::at_most(1), .action = record("most")});
    root.add({.use = "range", .args = PositionalRule::between(1, 2), .action = record("range")});
    // Stands for an action that ends itself: dispatch turns the exception into exit code 3 and
    // prints nothing.
    root.add({.use = "fails", .action = [](const Words&) { throw CliExit{3}; }});
    root.add({.use = "secret", .action = record("secret"), .hidden = true});
    // It has no action, so it is not runnable and naming it alone prints its help with exit code
    // 0.
    Command& group = root.add({.use = "group", .aliases = {"groups", "g"}, .short_help = "A group"});
    group.add({.use = "leaf", .short_help = "A leaf", .action = record("leaf")})
        .option("--limit", v.limit, "Limit");
  }

  // Makes an action that writes its name, its words and the bound values to `ran`. The name is
  // copied because the action outlives this call, while the values are read through `this` only
  // when the action runs, after the options have been assigned.
  Action record(std::string name) {
    return [this, name](const Words& args) {
      std::string words;
      for (const auto& a : args) words += (words.empty() ? "" : " ") + a;
      ran = fmt::format("{} [{}] port={} v={} q={} name={} ws={} tags={} limit={}", name, words, v.port,
                        v.verbose, v.quiet, v.name, v.ws_port, fmt::join(v.tags, ","), v.limit);
    };
  }

  int run(const Words& args) {
    // Without this, a run whose action never starts would leave the previous record in place and
    // could pass by mistake.
    ran.clear();
    return tree.run(args);
  }

  Values v;
  std::string ran;
  Capture out;
  Capture err;
  // Declared last so that it is built after, and destroyed before, the variables and streams it
  // refers to.
  CommandTree tree;
};

struct Case {
  Words args;
  int code;
  std::string ran;    // expected record of the action; empty when none ran
  std::string error;  // expected text after "Error: " up to the usage
};

TEST_F(CommandTreeTest, ParsesCommandLines) {
  // The value part of a record when no option is given. Rows that change an option spell the part
  // out in full.
  const std::string d = "port=100 v=false q=false name= ws=7 tags= limit=0";
  // Some rows hinge on one step. In "-- most" the word is literal, so no subcommand is chosen and
  // the root rejects it, even though the suggestion is the same word. In "group x leaf" the chain
  // reaches leaf, but check_words finds x left over at group and reports it there. A repeated
  // --port keeps the last value, while --tag collects them all. 2147483648 is one above the 32-bit
  // maximum and must fit; 9223372036854775808 is one above the 64-bit maximum and must fail.
  const Case cases[] = {
      {{}, 0, "tool [] " + d, ""},
      {{"most", "x"}, 0, "most [x] " + d, ""},
      // Global options before and after the subcommand, in every spelling.
      {{"-p", "5", "most"}, 0, "most [] port=5 v=false q=false name= ws=7 tags= limit=0", ""},
      {{"most", "--port=6"}, 0, "most [] port=6 v=false q=false name= ws=7 tags= limit=0", ""},
      {{"most", "--port", "6"}, 0, "most [] port=6 v=false q=false name= ws=7 tags= limit=0", ""},
      {{"-p=7", "most"}, 0, "most [] port=7 v=false q=false name= ws=7 tags= limit=0", ""},
      {{"most", "-p8"}, 0, "most [] port=8 v=false q=false name= ws=7 tags= limit=0", ""},
      {{"-vq", "most"}, 0, "most [] port=100 v=true q=true name= ws=7 tags= limit=0", ""},
      {{"most", "-vp", "9"}, 0, "most [] port=9 v=true q=false name= ws=7 tags= limit=0", ""},
      {{"most", "--verbose=false", "-v"}, 0, "most [] port=100 v=true q=false name= ws=7 tags= limit=0", ""},
      {{"most", "-v=false", "-q=true"}, 0, "most [] port=100 v=false q=true name= ws=7 tags= limit=0", ""},
      {{"-p", "1", "-p", "2", "most"}, 0, "most [] port=2 v=false q=false name= ws=7 tags= limit=0", ""},
      // A value that looks like an option, or like the end of options.
      {{"most", "--name", "-x=y"}, 0, "most [] port=100 v=false q=false name=-x=y ws=7 tags= limit=0", ""},
      {{"most", "-n", "--"}, 0, "most [] port=100 v=false q=false name=-- ws=7 tags= limit=0", ""},
      {{"most", "--", "-x"}, 0, "most [-x] " + d, ""},
      // A word that begins with a slash is a word on every system (a path),
      // never a Windows-style "/option".
      {{"most", "/tmp/mirror"}, 0, "most [/tmp/mirror] " + d, ""},
      {{"most", "/p", "5"}, 1, "", "accepts at most 1 arg(s), received 2"},
      {{"--tag", "a", "--tag=b"}, 0, "tool [] port=100 v=false q=false name= ws=7 tags=a,b limit=0", ""},
      // A word naming a command is a positional word once a command is chosen.
      {{"most", "exact"}, 0, "most [exact] " + d, ""},
      {{"groups", "leaf", "--limit", "3"},
       0,
       "leaf [] port=100 v=false q=false name= ws=7 tags= limit=3",
       ""},
      {{"g", "leaf", "-v"}, 0, "leaf [] port=100 v=true q=false name= ws=7 tags= limit=0", ""},
      // Local options of the root reach a subcommand that has them too.
      {{"--ws-port", "9", "serve"}, 0, "serve [] port=100 v=false q=false name= ws=9 tags= limit=0", ""},
      {{"serve", "--ws-port", "9"}, 0, "serve [] port=100 v=false q=false name= ws=9 tags= limit=0", ""},
      {{"--ws-port", "9", "most"}, 1, "", "unknown flag: --ws-port"},
      {{"most", "--tag", "a"}, 1, "", "unknown flag: --tag"},
      // Positional rules.
      {{"exact", "a"}, 1, "", "accepts 2 arg(s), received 1"},
      {{"exact", "a", "b"}, 0, "exact [a b] " + d, ""},
      {{"least"}, 1, "", "requires at least 1 arg(s), only received 0"},
      {{"most", "a", "b"}, 1, "", "accepts at most 1 arg(s), received 2"},
      {{"range"}, 1, "", "accepts between 1 and 2 arg(s), received 0"},
      {{"range", "a", "b", "c"}, 1, "", "accepts between 1 and 2 arg(s), received 3"},
      {{"range", "a", "b"}, 0, "range [a b] " + d, ""},
      // Words that name no command.
      {{"foo"}, 1, "", "unknown command \"foo\" for \"tool\""},
      {{"completion"}, 1, "", "unknown command \"completion\" for \"tool\""},
      {{"--", "most"}, 1, "", "unknown command \"most\" for \"tool\"\n\nDid you mean this?\n\tmost"},
      {{"mots"}, 1, "", "unknown command \"mots\" for \"tool\"\n\nDid you mean this?\n\tmost"},
      {{"group", "lef"}, 1, "", "unknown command \"lef\" for \"tool group\"\n\nDid you mean this?\n\tleaf"},
      {{"group", "x", "leaf"}, 1, "", "unknown command \"x\" for \"tool group\""},
      // Malformed options.
      {{"most", "--bogus"}, 1, "", "unknown flag: --bogus"},
      {{"most", "--bogus=1"}, 1, "", "unknown flag: --bogus"},
      {{"-x", "most"}, 1, "", "unknown shorthand flag: 'x' in -x"},
      {{"most", "-vx"}, 1, "", "unknown shorthand flag: 'x' in -x"},
      {{"most", "--port"}, 1, "", "flag needs an argument: --port"},
      {{"most", "--port", "abc"}, 1, "", "invalid argument \"abc\" for \"-p, --port\" flag: not an integer"},
      // Integer options are 64-bit.
      {{"group", "leaf", "--limit", "2147483648"}, 0, "leaf [] port=100 v=false q=false name= ws=7 tags= limit=2147483648", ""},
      {{"group", "leaf", "--limit", "9223372036854775807"},
       0,
       "leaf [] port=100 v=false q=false name= ws=7 tags= limit=9223372036854775807",
       ""},
      {{"-p", "9223372036854775808"},
       1,
       "",
       "invalid argument \"9223372036854775808\" for \"-p, --port\" flag: value out of range"},
      {{"--verbose=maybe"},
       1,
       "",
       "invalid argument \"maybe\" for \"-v, --verbose\" flag: not a boolean (true or false)"},
      // An action's own failure.
      {{"fails"}, 3, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("args: [{}]", fmt::join(c.args, " ")));
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_EQ(ran, c.ran);
    // Taken for each row, so the text checked belongs to this command line alone.
    const std::string e = err.take();
    if (c.error.empty()) {
      EXPECT_EQ(e, "");
    } else {
      // Including the usage heading in the prefix pins the end of the message too: for "--bogus=1"
      // the error must stop at "--bogus", without the "=1".
      EXPECT_TRUE(e.starts_with("Error: " + c.error + "\n\nUsage:\n")) << e;
    }
  }
}

// The usage belongs to the deepest command parsed, here leaf, with its own options listed apart
// from the persistent ones of the root.
TEST_F(CommandTreeTest, ErrorIsFollowedByTheCommandsUsage) {
  EXPECT_EQ(run({"group", "leaf", "--bogus"}), 1);
  EXPECT_EQ(err.take(),
            "Error: unknown flag: --bogus\n"
            "\n"
            "Usage:\n"
            "  tool group leaf [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help        help for leaf\n"
            "      --limit int   Limit\n"
            "\n"
            "Global Flags:\n"
            "  -n, --name string   Name\n"
            "  -p, --port int      Port (default 100)\n"
            "  -q, --quiet         Quiet\n"
            "  -v, --verbose       Verbose\n");
  // Errors and their usage go to the error stream only.
  EXPECT_EQ(out.take(), "");
}

TEST_F(CommandTreeTest, HelpInEveryFormPrintsTheSameText) {
  EXPECT_EQ(run({"group", "--help"}), 0);
  const std::string help = out.take();
  EXPECT_EQ(help,
            "A group\n"
            "\n"
            "Usage:\n"
            "  tool group [command]\n"
            "\n"
            "Aliases:\n"
            "  group, groups, g\n"
            "\n"
            "Available Commands:\n"
            "  leaf   A leaf\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for group\n"
            "\n"
            "Global Flags:\n"
            "  -n, --name string   Name\n"
            "  -p, --port int      Port (default 100)\n"
            "  -q, --quiet         Quiet\n"
            "  -v, --verbose       Verbose\n"
            "\n"
            "Use \"tool group [command] --help\" for more information about a command.\n");
  // These reach the text by different routes: "group" because it has no action, the -h forms
  // because help was requested, and the "help" forms through show_help_topic, which looks up each
  // name and also finds aliases. An alias does not change the text, which still names the command
  // "group".
  for (const Words& args : {Words{"group"}, Words{"g", "-h"}, Words{"help", "group"}, Words{"-h", "group"},
                            Words{"help", "groups"}}) {
    SCOPED_TRACE(fmt::format("args: [{}]", fmt::join(args, " ")));
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(out.take(), help);
    EXPECT_EQ(ran, "");
  }
  EXPECT_EQ(err.take(), "");
}

// The command needs two words and gets none, yet exits with 0, because dispatch checks the count
// only when it is not going to print help.
TEST_F(CommandTreeTest, HelpComesBeforeThePositionalRule) {
  EXPECT_EQ(run({"exact", "-h"}), 0);
  EXPECT_TRUE(out.take().starts_with("Usage:\n  tool exact <a> <b> [flags]\n"));
  EXPECT_EQ(ran, "");
}

TEST_F(CommandTreeTest, RootHelpListsVisibleCommandsAndSeparatesGlobalFlags) {
  EXPECT_EQ(run({"help"}), 0);
  const std::string help = out.take();
  // The root has both an action and subcommands, hence two usage lines.
  EXPECT_TRUE(help.starts_with("A tool\n\nUsage:\n  tool [flags]\n  tool [command]\n\n")) << help;
  // The fixture never adds this command; the CommandTree constructor does.
  EXPECT_NE(help.find("  help    Help about any command\n"), std::string::npos) << help;
  EXPECT_NE(help.find("Flags:\n"
                      "  -h, --help          help for tool\n"
                      "      --tag strings   Tag\n"
                      "      --ws-port int   Socket port (default 7)\n"
                      "\n"
                      "Global Flags:\n"
                      "  -n, --name string   Name\n"
                      "  -p, --port int      Port (default 100)\n"
                      "  -q, --quiet         Quiet\n"
                      "  -v, --verbose       Verbose\n"
                      "\n"),
            std::string::npos)
      << help;
  // The hidden command must not appear anywhere in the text, though it is registered like the
  // others.
  EXPECT_EQ(help.find("secret"), std::string::npos);
}

// show_help_topic finds group, fails on nope and prints the error with the usage of group, the
// last command it reached. It then throws CliExit{1}, which dispatch turns into the exit code.
TEST_F(CommandTreeTest, HelpForAnUnknownTopicFails) {
  EXPECT_EQ(run({"help", "group", "nope"}), 1);
  EXPECT_TRUE(
      err.take().starts_with("Error: unknown command \"nope\" for \"tool group\"\n\nUsage:\n  tool group"));
  EXPECT_EQ(out.take(), "");
}

// Covers a value, a switch, a string, a repeatable option and the help request itself, each set in
// one run and expected to be gone in a later one.
TEST_F(CommandTreeTest, EveryRunStartsFromTheDefaults) {
  EXPECT_EQ(run({"-p", "5", "-v", "-n", "x", "g", "leaf", "--limit", "4"}), 0);
  EXPECT_EQ(run({"g", "leaf"}), 0);
  EXPECT_EQ(ran, "leaf [] port=100 v=false q=false name= ws=7 tags= limit=0");
  EXPECT_EQ(run({"--tag", "t", "--ws-port", "1"}), 0);
  // If the help request survived this run, the last one would print help and leave `ran` empty.
  EXPECT_EQ(run({"-h"}), 0);
  out.take();
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(ran, "tool [] port=100 v=false q=false name= ws=7 tags= limit=0");
}

TEST_F(CommandTreeTest, KeptValuesBecomeTheDefaults) {
  EXPECT_EQ(run({"--port", "5", "--ws-port", "6", "serve"}), 0);
  // Both root and serve bind an option to ws_port, and the new default must reach both. A run
  // resets the options command by command, starting at the root, so a default of 7 left on serve
  // would overwrite the 6 just restored by the root's option.
  tree.keep_current_values({"port", "ws-port"});
  EXPECT_EQ(run({"most"}), 0);
  EXPECT_EQ(ran, "most [] port=5 v=false q=false name= ws=6 tags= limit=0");
  EXPECT_EQ(run({"serve"}), 0);
  EXPECT_EQ(ran, "serve [] port=5 v=false q=false name= ws=6 tags= limit=0");
  // Help documents the option, not the value this process happens to use.
  out.take();
  EXPECT_EQ(run({"most", "-h"}), 0);
  const std::string help = out.take();
  EXPECT_NE(help.find("Port (default 100)"), std::string::npos) << help;
  EXPECT_EQ(help.find("default 5"), std::string::npos) << help;
}

// Of the five runs only the first two count. The others fail at different points, all before the
// hook: foo in the word check, --bogus when options are applied, and exact at its positional rule
// in dispatch.
TEST_F(CommandTreeTest, PreRunPrecedesHelpAndActionButNotErrors) {
  int calls = 0;
  tree.set_pre_run([&] { ++calls; });
  run({"most"});
  run({"-h"});
  run({"foo"});
  run({"most", "--bogus"});
  run({"exact"});
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace nuvrel::cli
