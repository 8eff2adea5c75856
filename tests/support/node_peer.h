#pragma once

#include "support/run_binary.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

/// Runs the scripts of tests/e2e/node, which drive real peers (the MCP SDK
/// client, a headless Chromium) against a hub the test started:
///
///   if (auto why = node_peers_missing()) GTEST_SKIP() << *why;
///   auto r = run_node_peer("mcp_sdk_client.mjs", {std::to_string(port)});
///   ASSERT_EQ(r.exit_code, 0) << node_output(r);
namespace nuvrel::test {

/// The folder holding the scripts and their node_modules.
std::string node_peer_dir();

/// Why the peers cannot run (scripts/setup installs node_modules with
/// `npm ci`), or nothing when they can.
std::optional<std::string> node_peers_missing();

/// Runs `node <script> <args...>`; `script` is relative to the peers'
/// folder, which is also the working directory unless `cwd` names another
/// (for tools that write result files where they run).
RunResult run_node_peer(const std::string& script, const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60), const std::string& cwd = "");

/// The command of the nuvrelcli under test (binary_command()) as a JSON
/// array of strings, for the scripts that start it themselves.
std::string binary_command_json();

/// Everything the script printed, for a failure message.
std::string node_output(const RunResult& r);

}  // namespace nuvrel::test
