#pragma once

#include <string>
#include <utility>
#include <vector>

/// What every child process the tests start needs: an environment of its
/// own, argv/envp arrays, and its exit status as a shell would report it.
namespace nuvrel::test {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

/// This process's environment with HOME and XDG_CONFIG_HOME inside `home`,
/// so that no test reads or writes the real user's files; `extra` is set
/// last and replaces what it names.
std::vector<std::string> child_environment(const std::string& home, const EnvVars& extra = {});

/// Pointers into `strings` ending in a null pointer, as exec and spawn take.
std::vector<char*> c_strings(std::vector<std::string>& strings);

/// The exit code, or 128 + the signal number for a killed child.
int exit_code(int wait_status);

}  // namespace nuvrel::test
