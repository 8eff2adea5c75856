/*
 * Finds node on PATH and runs a script of the peers' folder with it through run_program. PATH is
 * searched anew at each run. The folder comes from the source directory compiled in, so the build
 * directory plays no part.
 */
#include "support/node_peer.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace nuvrel::test {

namespace {

/// run_program executes a path, so look node up as a shell would.
std::string find_node() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  // An empty entry in PATH means the current directory: "/a::/b" is tried as /a, then ".", then
  // /b.
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / "node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  // Without a match the bare name goes to run_program, whose execve does no search of its own;
  // unless the working directory holds a node, the run ends with code 127.
  return "node";
}

}  // namespace

std::string node_peer_dir() { return std::string(NUVREL_SOURCE_DIR) + "/tests/e2e/node"; }

std::optional<std::string> node_peers_missing() {
  const auto modules = std::filesystem::path(node_peer_dir()) / "node_modules";
  if (std::filesystem::is_directory(modules)) return std::nullopt;
  return "real-peer test skipped: " + modules.string() + " is missing (run scripts/setup, which runs npm ci there)";
}

RunResult run_node_peer(const std::string& script, const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout, const std::string& cwd) {
  // The script gets the folder in front, as `cwd` may name another directory.
  std::vector<std::string> argv{node_peer_dir() + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = cwd.empty() ? node_peer_dir() : cwd;
  options.timeout = timeout;
  return run_program(find_node(), argv, options);
}

std::string binary_command_json() {
  boost::json::array command;
  for (const auto& word : binary_command()) command.emplace_back(word);
  return boost::json::serialize(command);
}

std::string node_output(const RunResult& r) {
  std::string out = "node exited with " + std::to_string(r.exit_code);
  if (r.timed_out) out += " (timed out)";
  return out + "\n--- stdout ---\n" + r.out + "\n--- stderr ---\n" + r.err;
}

}  // namespace nuvrel::test
