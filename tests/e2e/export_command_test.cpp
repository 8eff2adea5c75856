// `export decrypt` and `export encrypt` run as the real binary: arguments,
// password handling, messages and exit codes.

#include "support/child_env.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nuvrel::test {
namespace {

// What the commands print on standard output before their own work. Tests compare it exactly or as
// a prefix, so a change in this wording has to be made here as well.
const std::string k_self_check =
    " - testing chunked encryption...\n"
    "   - testing empty data encryption...\n"
    "   - empty data encrypted, length: 53\n";

// The round-trip tests pick entries by position: 1 is the large blob and 3 is operations.json.
// Adding or reordering entries means adjusting those indexes and the expected count of 4.
const testing::ZipEntries k_plain = {
    {"README.txt", "hello"},
    {"blob1", std::string(300000, 'b')},
    {"meta.json", R"({"version":"1","key":{"author":"Ann"}})"},
    {"operations.json", R"([{"guid":"g","data":{"_a":"secret","n":1},"meta":""}])"},
};

/// A log line is "YYYY/MM/DD HH:MM:SS message".
std::string log_message(const std::string& err) { return err.size() > 20 ? err.substr(20) : err; }

// Each command line lacks one of the two paths. Empty standard output is what shows the order,
// because the self-check would have printed its lines there.
TEST(ExportCommand, BothPathsAreRequiredBeforeTheSelfCheck) {
  for (const auto& args : {std::vector<std::string>{"export", "decrypt", "--in", "a.zip"},
                           std::vector<std::string>{"export", "encrypt", "--out", "b.zip"}}) {
    const auto r = run_binary(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The time stamp with its trailing space takes 20 characters (10 + 1 + 8 + 1), which
    // log_message removes so that the comparison does not depend on the clock.
    EXPECT_EQ(log_message(r.err), "Both --in and --out are required\n");
  }
}

// A password piped in must not be accepted in place of a typed one. The timeout turns a command
// that waits for input into a failed test instead of a hanging one.
TEST(ExportCommand, WithoutPasswordOrConsoleItFailsAtOnce) {
  TempDir dir;
  testing::write_zip(dir / "in.zip", k_plain);
  const auto r = run_binary({"export", "encrypt", "--in", dir / "in.zip", "--out", dir / "out.zip"},
                            {.stdin_text = "typed password\n", .timeout = std::chrono::seconds(20)});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(r.timed_out);
  // The self-check output is already there, so the password is asked for after it.
  EXPECT_EQ(r.out, k_self_check);
  EXPECT_EQ(log_message(r.err),
            "cannot ask for the password: standard input is not a console (give it with --password)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.zip"));
}

// The steps build on each other: enc.zip from the first is the input of all later ones, and
// dec.zip must not exist until the successful decryption creates it. The last step then needs it
// to be present.
TEST(ExportCommand, RoundTripAndItsFailures) {
  TempDir dir;
  testing::write_zip(dir / "plain.zip", k_plain);
  auto enc = run_binary({"export", "encrypt", "--in", dir / "plain.zip", "--out", dir / "enc.zip", "--password",
                         "bellowcart"});
  // Fatal on failure, because without enc.zip the following steps would only report consequential
  // errors.
  ASSERT_EQ(enc.exit_code, 0) << enc.err;
  EXPECT_EQ(enc.err, "");
  EXPECT_TRUE(enc.out.starts_with(k_self_check + "Encrypting export " + (dir / "plain.zip") + " -> " +
                                  (dir / "enc.zip") + "\n"));
  EXPECT_TRUE(enc.out.ends_with(" - done\n"));

  // The password is wrong by one added letter, so a comparison that stopped at the shorter length
  // would be noticed.
  auto wrong = run_binary({"export", "decrypt", "--in", dir / "enc.zip", "--out", dir / "dec.zip", "--password",
                           "bellowcarts"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(log_message(wrong.err), "Failed: invalid password\n");
  // A rejected password must leave no output behind; a leftover file would also make the later,
  // correct decryption fail as already existing.
  EXPECT_FALSE(std::filesystem::exists(dir / "dec.zip"));

  // Uses the right password and a fresh output name, leaving the encrypted input as the reason for
  // the refusal.
  auto again = run_binary({"export", "encrypt", "--in", dir / "enc.zip", "--out", dir / "twice.zip", "--password",
                           "bellowcart"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(log_message(again.err), "Failed: the export data is already encrypted\n");

  auto dec = run_binary({"export", "decrypt", "--in", dir / "enc.zip", "--out", dir / "dec.zip", "--password",
                         "bellowcart"});
  ASSERT_EQ(dec.exit_code, 0) << dec.err;
  const auto files = testing::read_zip(dir / "dec.zip");
  // Must be fatal, since the lines below index into the list.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[1], k_plain[1]);
  // Searched rather than compared as a whole: the JSON comes back with different spacing, "_a":
  // "secret" where the source has no space after the colon.
  EXPECT_NE(files[3].second.find(R"("_a": "secret")"), std::string::npos) << files[3].second;

  // Repeats the command that has just succeeded, so the existing output file is the only thing
  // that changed.
  auto exists = run_binary({"export", "decrypt", "--in", dir / "enc.zip", "--out", dir / "dec.zip", "--password",
                            "bellowcart"});
  EXPECT_EQ(exists.exit_code, 1);
  EXPECT_EQ(log_message(exists.err), "Failed: a file or directory already exists in " + (dir / "dec.zip") + "\n");
}

// The same round trip with umlauts, a check mark, a dash and spaces in the directory and file
// names, which have to survive the arguments, the file access and the messages.
TEST(ExportCommand, RoundTripInADirectoryNamedBeyondAscii) {
  TempDir tmp;
  const std::string dir = tmp / "Übersicht ✓";
  std::filesystem::create_directory(dir);
  const std::string plain = dir + "/März – Export.zip", sealed = dir + "/verschlüsselt.zip",
                    back = dir + "/zurück.zip";
  testing::write_zip(plain, k_plain);
  auto enc = run_binary({"export", "encrypt", "--in", plain, "--out", sealed, "--password", "bellowcart"});
  ASSERT_EQ(enc.exit_code, 0) << enc.err;
  // The paths have to be echoed unchanged, not escaped or replaced by question marks.
  EXPECT_TRUE(enc.out.starts_with(k_self_check + "Encrypting export " + plain + " -> " + sealed + "\n")) << enc.out;
  auto dec = run_binary({"export", "decrypt", "--in", sealed, "--out", back, "--password", "bellowcart"});
  ASSERT_EQ(dec.exit_code, 0) << dec.err;
  const auto files = testing::read_zip(back);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], k_plain[0]);
  EXPECT_EQ(files[1], k_plain[1]);
  EXPECT_NE(files[3].second.find(R"("_a": "secret")"), std::string::npos) << files[3].second;
}

/// Runs the binary on a pseudo-terminal, answering each prompt in turn;
/// returns everything the terminal showed and the exit code.
std::pair<std::string, int> run_on_terminal(const std::vector<std::string>& args,
                                            const std::vector<std::pair<std::string, std::string>>& answers) {
  // The argument list is built before the fork, so the child has nothing left to do but execv, or
  // to leave with 127 if that fails.
  auto command = binary_command(args);
  auto argv = c_strings(command);
  int master = -1;
  // The child gets the new terminal as its standard input, output and error; the parent reads and
  // types through master. This is what lets the command find a console to ask on.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  std::size_t next = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // The search runs over everything received so far, so a prompt that arrives split across two
    // reads is still recognised. Answers are sent strictly in the given order.
    if (next < answers.size() && seen.find(answers[next].first) != std::string::npos) {
      seen += "<typed>";  // so the same prompt text is not matched twice
      [[maybe_unused]] auto n = ::write(master, answers[next].second.data(), answers[next].second.size());
      ++next;
    }
    pollfd fd{master, POLLIN, 0};
    // Waits at most 200 ms at a time, so a silent child cannot keep the loop from checking its
    // deadline.
    if (::poll(&fd, 1, 200) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    seen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ::close(master);
  // A child ended by a signal yields -1, which cannot be confused with a real exit code.
  return {seen, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ExportCommand, PromptsWithoutEchoAndChecksTheConfirmation) {
  TempDir dir;
  testing::write_zip(dir / "plain.zip", k_plain);
  const std::vector<std::string> encrypt = {"export", "encrypt", "--in", dir / "plain.zip", "--out", dir / "enc.zip"};

  // The confirmation differs only by a trailing space, so this also proves that typed passwords
  // are not trimmed before they are compared. The answers end in \r because that is what the Enter
  // key sends on a terminal.
  auto [mismatch, mismatch_code] = run_on_terminal(
      encrypt, {{"Enter new password for " + (dir / "enc.zip") + ": ", "bellowcart\r"},
                {"Confirm password: ", "bellowcart \r"}});
  EXPECT_EQ(mismatch_code, 1);
  EXPECT_NE(mismatch.find("Passwords don't match"), std::string::npos) << mismatch;
  // The helper never adds the typed text to its record, so the password could appear there only if
  // the terminal had echoed it. The search covers both prompts, as both answers contain this word.
  EXPECT_EQ(mismatch.find("bellowcart"), std::string::npos) << "the password was echoed";
  EXPECT_FALSE(std::filesystem::exists(dir / "enc.zip"));

  auto [ok, ok_code] = run_on_terminal(encrypt, {{"Enter new password for ", "bellowcart\r"},
                                                 {"Confirm password: ", "bellowcart\r"}});
  EXPECT_EQ(ok_code, 0) << ok;
  EXPECT_NE(ok.find(" - done"), std::string::npos);

  // Decryption asks once, without a confirmation, and succeeding with the typed password shows
  // that the line ending did not become part of it when encrypting.
  auto [dec, dec_code] = run_on_terminal(
      {"export", "decrypt", "--in", dir / "enc.zip", "--out", dir / "dec.zip"},
      {{"Enter password to decrypt " + (dir / "enc.zip") + ": ", "bellowcart\r"}});
  EXPECT_EQ(dec_code, 0) << dec;
  EXPECT_TRUE(std::filesystem::exists(dir / "dec.zip"));
}

}  // namespace
}  // namespace nuvrel::test
