#pragma once

#include "cli/command.h"
#include "cli/word_prep.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::cli {

/// The root command, its subcommands and the parser behind them. One
/// instance serves the whole process: main runs it once, and the shell runs
/// it again for every line typed, since each run starts from the options'
/// defaults.
///
/// What a run accepts: the options of the command and of its ancestors
/// (persistent ones) before or after the subcommand words, "--x=v", "-x=v",
/// "-xv" and "-x v" forms, combined short flags ("-vq"), and "--" before
/// words that must not be read as options. It also has a `help [command]`
/// subcommand and "-h"/"--help" on every command.
class CommandTree {
 public:
  explicit CommandTree(CommandSpec root_spec);
  ~CommandTree();
  CommandTree(const CommandTree&) = delete;
  CommandTree& operator=(const CommandTree&) = delete;

  Command& root() { return *m_root; }

  /// Runs after a successful parse, before the help output or the action.
  void set_pre_run(std::function<void()> pre_run) { m_pre_run = std::move(pre_run); }

  /// Where requested help goes (`out`), and parse errors with the usage
  /// (`err`). Requested help is styled unless `styled_help` is false.
  void set_output(std::FILE* out, std::FILE* err, bool styled_help = true);

  /// Parses `args` (without the program name), checks the command's
  /// positional rule and runs its action. Returns the exit code: 0 for
  /// success and for help; 1 after printing "Error: " and the usage to the
  /// error stream; the code of a CliExit the action raised. Any other
  /// exception passes through. Not re-entrant: an action must not run the
  /// tree again.
  int run(const Words& args);

  /// Makes the current values of these root options (long names) the
  /// defaults of later runs: the shell keeps --port as given at start-up.
  void keep_current_values(std::initializer_list<std::string_view> long_names);

 private:
  struct Failure {
    const Command* command;
    std::string message;
  };

  static void for_each_command(Command& cmd, const std::function<void(Command&)>& fn);
  /// The shapes of the options anywhere in the tree.
  OptionShapes option_shapes();
  int dispatch(Command& cmd, Words args);
  void show_help_topic(const Words& names);
  int fail(const Failure& failure);
  Command& deepest_parsed() const;
  std::vector<Command*> parsed_chain() const;
  std::optional<Failure> check_words(const std::vector<Command*>& chain, const Words& args) const;
  std::optional<Failure> apply_options(const std::vector<Command*>& chain) const;

  std::unique_ptr<CLI::App> m_app;
  std::unique_ptr<Command> m_root;
  std::function<void()> m_pre_run;
  std::FILE* m_out = stdout;
  std::FILE* m_err = stderr;
  bool m_styled_help = true;
};

}  // namespace nuvrel::cli
