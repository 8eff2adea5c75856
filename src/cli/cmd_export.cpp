/*
 * Runs the decrypt and encrypt commands for export archives. Both actions end up in run_export(),
 * told apart by a Direction: it checks the paths, calls test_mini_crypto(), obtains the password
 * and passes the work to the archive code. Paths and password sit in one ExportOptions owned by
 * the command group, filled by option parsing and read when an action runs. Failures go through
 * fatal(), which logs and throws, so the code after a check can rely on it.
 */
#include "cli/cli_exit.h"
#include "cli/commands.h"

#include "archive/export_archive.h"
#include "archive/self_check.h"
#include "base/log.h"
#include "base/platform.h"
#include "term/output.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

constexpr int k_stdin = 0;

struct ExportOptions {
  std::string in;
  std::string out;
  std::string password;
};

enum class Direction { decrypt, encrypt };

/// These commands report failures as a log line on standard error.
[[noreturn]] void fatal(std::string_view message) {
  base::log().write(message);
  throw CliExit{1};
}

// Adds ": " to the prompt. A failed read ends the command, so a returned string is what was typed,
// possibly empty.
std::string ask(std::string_view prompt) {
  auto line = base::platform::read_password(fmt::format("{}: ", prompt));
  if (!line) fatal(fmt::format("cannot read the password: {}", line.error().message));
  return std::move(*line);
}

/// The password from --password, else from the console without echo. Never
/// waits on input that is not a console: a script gets a message instead.
std::string export_password(const ExportOptions& o, Direction direction) {
  // Empty counts as not given, so `--password ""` still leads to the prompt.
  if (!o.password.empty()) return o.password;
  if (!base::platform::is_terminal(k_stdin)) {
    fatal("cannot ask for the password: standard input is not a console (give it with --password)");
  }
  // Decrypting asks once. Encrypting asks twice, because a slip in a hidden entry would lock the
  // new archive with a password nobody knows.
  if (direction == Direction::decrypt) return ask(fmt::format("Enter password to decrypt {}", o.in));
  std::string password = ask(fmt::format("Enter new password for {}", o.out));
  if (ask("Confirm password") != password) fatal("Passwords don't match");
  return password;
}

void run_export(const ExportOptions& o, Direction direction) {
  // Checked first so that nobody types a password for a command that cannot run.
  if (o.in.empty() || o.out.empty()) fatal("Both --in and --out are required");
  archive::test_mini_crypto(stdout);
  const std::string password = export_password(o, direction);
  const auto done = direction == Direction::decrypt ? archive::decrypt_export(o.in, o.out, password)
                                                    : archive::encrypt_export(o.in, o.out, password);
  // stdout was handed to test_mini_crypto(); flushing puts such buffered text ahead of the failure
  // line or " - done".
  std::fflush(stdout);
  if (!done) fatal(fmt::format("Failed: {}\n", done.error().message));
  term::print(" - done\n");
}

constexpr const char* k_export_long_help =
    "Tools for managing Nuvrel export archives.\n"
    "\n"
    "Use 'nuvrel export decrypt' to decrypt an encrypted export, or\n"
    "'nuvrel export encrypt' to encrypt a plaintext export.\n"
    "\n"
    "To rekey an export (change its password), first decrypt, then encrypt:\n"
    "  nuvrel export decrypt --in export.zip --out decrypted.zip\n"
    "  nuvrel export encrypt --in decrypted.zip --out rekeyed.zip";

constexpr const char* k_decrypt_long_help =
    "Decrypt an encrypted Nuvrel export ZIP file, producing a plaintext ZIP.\n"
    "\n"
    "Examples:\n"
    "  nuvrel export decrypt --in export.zip --out decrypted.zip\n"
    "  nuvrel export decrypt --in export.zip --out decrypted.zip --password bellowcart";

constexpr const char* k_encrypt_long_help =
    "Encrypt a plaintext Nuvrel export ZIP file with a password.\n"
    "\n"
    "Examples:\n"
    "  nuvrel export encrypt --in decrypted.zip --out encrypted.zip\n"
    "  nuvrel export encrypt --in decrypted.zip --out encrypted.zip --password bellowcart";

}  // namespace

void register_export_commands(Command& root, CommandDeps&) {
  auto& group = root.add({
      .use = "export",
      .short_help = "Encrypt or decrypt Nuvrel export ZIP files",
      .long_help = k_export_long_help,
  });
  // Both subcommands read this one object, and the group keeps it alive for their actions.
  // persistent() lets the options follow the subcommand's name, as in `export decrypt --in
  // export.zip`.
  auto& opts = group.own<ExportOptions>();
  group.option("--in", opts.in, "Input ZIP file path").persistent().value_kind(Option::ValueKind::file);
  group.option("--out", opts.out, "Output ZIP file path (must not already exist)")
      .persistent()
      .value_kind(Option::ValueKind::file);
  group.option("--password", opts.password, "Password (omit to be prompted)").persistent();
  group.add({
      .use = "decrypt",
      .short_help = "Decrypt an encrypted Nuvrel export ZIP",
      .long_help = k_decrypt_long_help,
      .action = [&opts](const Words&) { run_export(opts, Direction::decrypt); },
  });
  group.add({
      .use = "encrypt",
      .short_help = "Encrypt a plaintext Nuvrel export ZIP",
      .long_help = k_encrypt_long_help,
      .action = [&opts](const Words&) { run_export(opts, Direction::encrypt); },
  });
}

}  // namespace nuvrel::cli
