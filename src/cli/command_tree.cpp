#include "cli/command_tree.h"

#include "cli/cli_exit.h"
#include "cli/help.h"
#include "cli/suggest.h"
#include "cli/word_prep.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

namespace nuvrel::cli {
namespace {

// CLI11's messages where ours differ; the rest are clear as they are.
std::string parse_error_message(const CLI::ParseError& e) {
  const std::string what = e.what();
  // CLI11 puts the option's name before a colon, and only that part is kept, as in "flag needs an
  // argument: --port". Other mismatches keep their own text.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.ends_with(" missing"))
    return "flag needs an argument: " + what.substr(0, what.find(':'));
  return what;
}

std::string unknown_flag_message(const std::string& word) {
  // The value is cut off, so "--bogus=1" is reported as "--bogus". Without "=" find returns npos
  // and substr keeps the whole word.
  if (word.starts_with("--")) return "unknown flag: " + word.substr(0, word.find('='));
  return fmt::format("unknown shorthand flag: '{}' in {}", word.substr(1, 1), word);
}

}  // namespace

CommandTree::CommandTree(CommandSpec root_spec) {
  const std::string name = root_spec.use.substr(0, root_spec.use.find(' '));
  m_app = std::make_unique<CLI::App>("", name);
  // Settings the subcommands inherit, so they must come before any of them:
  // options unknown to a subcommand fall through to its ancestors (that is
  // how persistent options work anywhere), unknown words are kept for our
  // own messages, and a word naming a command is a positional word once a
  // command has been chosen at that level. A word beginning with "/" is a
  // word on every system (a path, mostly), though the parser would take it
  // for a "/option" when built for Windows.
  m_app->allow_windows_style_options(false);
  m_app->set_help_flag();
  m_app->fallthrough();
  m_app->allow_extras();
  m_app->require_subcommand(0, 1);
  m_root = std::make_unique<Command>(*m_app, std::move(root_spec), nullptr);
  m_root->add({.use = "help [command]",
               .short_help = "Help about any command",
               .long_help = fmt::format("Help provides help for any command in the application.\n"
                                        "Simply type {} help [path to command] for full details.",
                                        name),
               .action = [this](const Words& names) { show_help_topic(names); }});
}

// Defined here because unique_ptr needs the complete CLI::App type to delete it, and this file
// includes CLI11.
CommandTree::~CommandTree() = default;

void CommandTree::for_each_command(Command& cmd, const std::function<void(Command&)>& fn) {
  fn(cmd);
  for (const auto& child : cmd.m_children) for_each_command(*child, fn);
}

OptionShapes CommandTree::option_shapes() {
  OptionShapes shapes;
  // Shapes are pooled over the whole tree without noting the command, because the words are
  // prepared before it is known which command they choose. For a letter used by several flags,
  // emplace keeps the first one met, and parents are visited before their children.
  for_each_command(*m_root, [&](Command& cmd) {
    for (const auto& bound : cmd.m_options) {
      const Option& o = *bound.option;
      if (!o.is_flag()) {
        shapes.takes_value.insert("--" + o.long_name());
        if (!o.short_name().empty()) shapes.takes_value.insert("-" + o.short_name());
      } else if (!o.short_name().empty()) {
        shapes.flag_long_names.emplace(o.short_name()[0], o.long_name());
      }
    }
  });
  return shapes;
}

void CommandTree::set_output(std::FILE* out, std::FILE* err, bool styled_help) {
  m_out = out;
  m_err = err;
  m_styled_help = styled_help;
}

int CommandTree::run(const Words& args) {
  // The variables still hold what the previous run assigned, and apply_options touches only the
  // options given this time.
  for_each_command(*m_root, [](Command& cmd) {
    for (auto& bound : cmd.m_options) bound.option->reset();
  });
  auto words = prepare_words(args, option_shapes());
  std::reverse(words.parse.begin(), words.parse.end());  // CLI11 takes them last first
  try {
    m_app->parse(words.parse);
  } catch (const CLI::ParseError& e) {
    // The usage shown belongs to the deepest command CLI11 had reached when it stopped, not always
    // to the root.
    return fail({&deepest_parsed(), parse_error_message(e)});
  }
  const auto chain = parsed_chain();
  Command& cmd = *chain.back();
  Words positional = cmd.m_words->results();
  // The literal words, such as "-x" in "most -- -x", were never shown to CLI11 and so cannot be
  // taken for options; they follow the ordinary positional words.
  positional.insert(positional.end(), words.literal.begin(), words.literal.end());
  // Words are checked before options, so a mistyped command is reported ahead of a bad option and
  // no variable is changed.
  if (auto failure = check_words(chain, positional)) return fail(*failure);
  if (auto failure = apply_options(chain)) return fail(*failure);
  return dispatch(cmd, std::move(positional));
}

int CommandTree::dispatch(Command& cmd, Words args) {
  // Help wins over the positional rule: "exact -h" has no words but still prints help. A group
  // without an action shows its help too.
  const bool show_help = cmd.help_requested() || !cmd.runnable();
  if (!show_help) {
    if (auto message = cmd.spec().args.check(args.size())) return fail({&cmd, *message});
  }
  if (m_pre_run) m_pre_run();
  if (show_help) {
    std::fputs(render_help(cmd, m_styled_help).c_str(), m_out);
    return 0;
  }
  try {
    cmd.spec().action(args);
  } catch (const CliExit& e) {
    return e.code;
  }
  return 0;
}

void CommandTree::show_help_topic(const Words& names) {
  const Command* cmd = m_root.get();
  for (const auto& name : names) {
    const Command* next = cmd->find(name);
    if (!next) {
      fail({cmd, unknown_command_message(*cmd, name)});
      // fail has already printed the message. Its return value would be lost here, as this runs
      // inside the help command's action, so the exception carries the code to dispatch.
      throw CliExit{1};
    }
    cmd = next;
  }
  std::fputs(render_help(*cmd, m_styled_help).c_str(), m_out);
}

int CommandTree::fail(const Failure& failure) {
  // CLI11 or an option may end its message with newlines; they are removed so that one blank line
  // separates it from the usage.
  std::string message = failure.message;
  while (message.ends_with('\n')) message.pop_back();
  std::fputs(fmt::format("Error: {}\n\n{}", message, render_usage(*failure.command, false)).c_str(), m_err);
  return 1;
}

Command& CommandTree::deepest_parsed() const { return *parsed_chain().back(); }

std::vector<Command*> CommandTree::parsed_chain() const {
  std::vector<Command*> chain{m_root.get()};
  for (;;) {
    const auto subs = chain.back()->m_app->get_subcommands();
    // At most one subcommand is allowed per level, so the front one is the choice. "group leaf"
    // gives the chain root, group, leaf; the root is there from the start, so callers may use
    // back() at once.
    Command* next = subs.empty() ? nullptr : chain.back()->child_for(subs.front());
    if (!next) return chain;
    chain.push_back(next);
  }
}

std::optional<CommandTree::Failure> CommandTree::check_words(const std::vector<Command*>& chain,
                                                             const Words& args) const {
  // A word before the chosen subcommand named nothing at its level.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const auto& words = chain[i]->m_words->results();
    if (!words.empty()) return Failure{chain[i], unknown_command_message(*chain[i], words.front())};
  }
  const Command& cmd = *chain.back();
  // A group, or a command that takes no words, reports the first one as an unknown command, with
  // suggestions. Other commands leave the count to dispatch: "most a b" passes here and fails
  // there.
  if (!args.empty() && (!cmd.runnable() || cmd.spec().args.rejects_words()))
    return Failure{&cmd, unknown_command_message(cmd, args.front())};
  return std::nullopt;
}

std::optional<CommandTree::Failure> CommandTree::apply_options(const std::vector<Command*>& chain) const {
  Command& cmd = *chain.back();
  // The true asks CLI11 for the leftovers of the subcommands as well. The first leftover word
  // decides the message.
  for (const auto& word : m_app->remaining(true)) {
    if (word.starts_with("-")) return Failure{&cmd, unknown_flag_message(word)};
    return Failure{&cmd, unknown_command_message(cmd, word)};
  }
  for (Command* owner : chain) {
    for (const auto& bound : owner->m_options) {
      const auto& given = bound.parsed->results();
      // An option that was not given keeps the default that the reset put back.
      if (given.empty()) continue;
      const Option* target = bound.option.get();
      // A local option of an ancestor is accepted only where the chosen
      // command has one of the same name (the hub options of root and mcp).
      if (owner != &cmd && !target->is_persistent()) target = cmd.find_option(target->long_name());
      // With "--ws-port 9 serve" the value goes to serve's own option; with "--ws-port 9 most" the
      // lookup finds nothing and the root's option is refused.
      if (!target) return Failure{&cmd, "unknown flag: --" + bound.option->long_name()};
      // Conversion happens in assign, so "--port abc" fails here. Options assigned earlier in the
      // loop keep their new values until the next run resets them.
      if (auto status = target->assign(given); !status) return Failure{&cmd, status.error().message};
    }
  }
  return std::nullopt;
}

void CommandTree::keep_current_values(std::initializer_list<std::string_view> long_names) {
  for (const auto name : long_names) {
    const Option* kept = m_root->find_option(name);
    if (!kept) continue;
    // Other commands can bind the same variable, as root and serve do with --ws-port in the tests.
    // Each such option has its own default, and one left unchanged would put the old value back at
    // the next reset.
    for_each_command(*m_root, [&](Command& cmd) {
      for (auto& bound : cmd.m_options)
        if (bound.option->binds_same_variable(*kept)) bound.option->keep_current_as_default();
    });
  }
}

}  // namespace nuvrel::cli
