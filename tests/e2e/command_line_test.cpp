// The command line of the real binary: exit codes, help and error texts.

#include "base/version.h"
#include "support/run_binary.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvrel::test {
namespace {

using Args = std::vector<std::string>;

// Shows a command line in failure traces, for example "[-p=5 version]".
std::string joined(const Args& args) { return fmt::format("[{}]", fmt::join(args, " ")); }

// The expected text comes from the same version_string that the test links in, so this holds for
// stamped builds too. The literal further down pins the exact wording, but just for a build with
// an empty NUVREL_BUILD_TIME.
TEST(CommandLine, VersionPrintsTheVersionString) {
  const auto r = run_binary({"version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Nuvrel CLI v" + base::version_string() + "\n");
  EXPECT_EQ(r.err, "");
  if (std::string(NUVREL_BUILD_TIME).empty()) {
    EXPECT_EQ(r.out, "Nuvrel CLI v0.4.0-dev\n");
  }
}

TEST(CommandLine, GlobalOptionsWorkBeforeAndAfterTheSubcommand) {
  // Covers a value joined with "=", a value as the next argument, and short flags packed into one
  // word as in -vq. In "--port 5 version" the 5 has to be consumed as the port, or it would be
  // taken for the command name. The last row shows that version tolerates surplus words.
  for (const Args& args :
       {Args{"-p=5", "version"}, Args{"version", "--port=5"}, Args{"--port", "5", "version"},
        Args{"version", "-p", "5"}, Args{"-vq", "--json", "version", "-w", "ws", "-c=col"},
        Args{"version", "--no-color", "extra", "words"}}) {
    SCOPED_TRACE(joined(args));
    const auto r = run_binary(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Nuvrel CLI v" + base::version_string() + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, HelpOnRootAndSubcommandsExitsZero) {
  const auto root = run_binary({"--help"});
  EXPECT_EQ(root.exit_code, 0);
  // Only the opening is compared as a block. The command and flag lists are searched for single
  // entries below, so new entries can be added without touching this test.
  EXPECT_TRUE(
      root.out.starts_with("Nuvrel CLI serves as both an MCP server for AI agents and a command-line\n"
                           "tool for direct workspace manipulation.\n\n"
                           "Run without arguments to start the MCP server. Use subcommands to interact\n"
                           "with a running instance from the command line.\n\n"
                           "Usage:\n  nuvrel [flags]\n  nuvrel [command]\n"))
      << root.out;
  for (const auto* expected :
       {"  mcp ", "  version ", "  help ", "--ws-port int", "--markdown-mirror-interval int",
        "Interval in seconds between markdown mirror updates (default 30)", "--allowed-origin origin",
        "-p, --port int", "MCP Server port (default 13100)"})
    EXPECT_NE(root.out.find(expected), std::string::npos) << expected;
  // The help must not offer a completion command; the parse error table also expects that word to
  // be refused as unknown.
  EXPECT_EQ(root.out.find("completion"), std::string::npos);
  EXPECT_EQ(root.err, "");

  // The short flag and the help command have to print exactly what --help printed, so the root
  // text is checked in detail just once.
  for (const Args& args : {Args{"-h"}, Args{"help"}}) {
    SCOPED_TRACE(joined(args));
    const auto r = run_binary(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, root.out);
  }

  const auto mcp = run_binary({"mcp", "-h"});
  EXPECT_EQ(mcp.exit_code, 0);
  EXPECT_TRUE(
      mcp.out.starts_with("Start the MCP HTTP server and WebSocket server for browser connections. "
                          "This is the default command when no subcommand is specified.\n\n"
                          "Usage:\n  nuvrel mcp [flags]\n"))
      << mcp.out;
  // A flag of mcp itself has to be listed, and the inherited ones go under a heading of their own.
  EXPECT_NE(mcp.out.find("--no-repl"), std::string::npos);
  EXPECT_NE(mcp.out.find("Global Flags:"), std::string::npos);

  // Three ways to ask for the same page. In the last one another flag follows --help, and help
  // still wins over running the command.
  for (const Args& args :
       {Args{"version", "-h"}, Args{"help", "version"}, Args{"version", "--help", "-p", "1"}}) {
    SCOPED_TRACE(joined(args));
    const auto r = run_binary(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with("Print version information\n\nUsage:\n  nuvrel version [flags]\n"))
        << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// The error is the expected beginning of standard error, not the whole of it; rows stop at the
// point where the rest of the usage text no longer matters.
struct Failure {
  Args args;
  std::string error;
};

// The usage shown belongs to the command that was recognised, even when the bad flag stands before
// it, as in "-z version". The port rows use numbers that would turn into valid ports if bits were
// dropped: 4294989396 is 2^32 + 22100 and would become 22100, 70000 would become 4464 in 16 bits,
// and -1 would become 65535. The largest signed 64-bit number must get the range message as well.
TEST(CommandLine, ParseErrorsPrintErrorAndUsageAndExitOne) {
  const Failure cases[] = {
      {{"foo"}, "Error: unknown command \"foo\" for \"nuvrel\"\n\nUsage:\n  nuvrel [flags]\n"},
      {{"completion"}, "Error: unknown command \"completion\" for \"nuvrel\"\n\nUsage:\n"},
      {{"verison"},
       "Error: unknown command \"verison\" for \"nuvrel\"\n\nDid you mean this?\n\tversion\n\nUsage:\n"},
      {{"help", "foo"}, "Error: unknown command \"foo\" for \"nuvrel\"\n\nUsage:\n"},
      {{"version", "--bogus"}, "Error: unknown flag: --bogus\n\nUsage:\n  nuvrel version [flags]\n"},
      {{"-z", "version"}, "Error: unknown shorthand flag: 'z' in -z\n\nUsage:\n  nuvrel version [flags]\n"},
      {{"version", "--ws-port", "1"}, "Error: unknown flag: --ws-port\n\nUsage:\n  nuvrel version [flags]\n"},
      {{"version", "--port"}, "Error: flag needs an argument: --port\n\nUsage:\n  nuvrel version [flags]\n"},
      {{"version", "-p", "x"}, "Error: invalid argument \"x\" for \"-p, --port\" flag: not an integer\n\n"},
      // Ports are refused whole, never cut to fewer bits, before anything is tried.
      {{"status", "-p", "4294989396"},
       "Error: invalid argument \"4294989396\" for \"-p, --port\" flag: out of range (0 to 65535)\n\nUsage:\n"
       "  nuvrel status [flags]\n"},
      {{"-p", "9223372036854775807", "search", "x"},
       "Error: invalid argument \"9223372036854775807\" for \"-p, --port\" flag: out of range (0 to 65535)\n\n"},
      {{"stdio", "--port=-1"}, "Error: invalid argument \"-1\" for \"-p, --port\" flag: out of range (0 to 65535)\n\n"},
      {{"mcp", "--no-repl", "--ws-port", "65536"},
       "Error: invalid argument \"65536\" for \"--ws-port\" flag: out of range (0 to 65535)\n\n"},
      {{"--port", "70000", "--no-repl"},
       "Error: invalid argument \"70000\" for \"-p, --port\" flag: out of range (0 to 65535)\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto r = run_binary(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    // Usage printed because of an error goes to standard error, so a script that reads standard
    // output gets nothing.
    EXPECT_EQ(r.out, "");
  }
}

TEST(CommandLine, NoEscapeSequencesWithoutATerminalOrWithNoColor) {
  // Everything here speaks for colour, since an empty NO_COLOR counts as unset. The piped run can
  // therefore be plain only because its output is not a terminal.
  const std::vector<std::pair<std::string, std::string>> colour_terminal = {
      {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", ""}};
  const auto piped = run_binary({"--help"}, {.env = colour_terminal});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);

  // On a colour terminal the help is styled, unless --no-color says otherwise.
  const auto styled = run_binary({"--help"}, {.env = colour_terminal, .terminal_stdout = true});
  EXPECT_EQ(styled.exit_code, 0);
  EXPECT_NE(styled.out.find('\x1b'), std::string::npos);
  // Comparing with the piped text proves more than the absence of escapes: styling must not change
  // the wording or the layout either.
  const auto plain = run_binary({"--help", "--no-color"}, {.env = colour_terminal, .terminal_stdout = true});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, piped.out);

  // Error text stays plain even where the help on standard output would be styled.
  const auto failed = run_binary({"foo"}, {.env = colour_terminal, .terminal_stdout = true});
  EXPECT_EQ(failed.err.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace nuvrel::test
