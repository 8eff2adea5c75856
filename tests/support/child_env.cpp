/*
 * Prepares what a spawn call takes and decodes what waitpid returns. Variables pass through a map,
 * so a later assignment replaces an earlier one.
 */
#include "support/child_env.h"

#include <sys/wait.h>

#include <map>

extern char** environ;

namespace nuvrel::test {

std::vector<std::string> child_environment(const std::string& home, const EnvVars& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (const auto eq = entry.find('='); eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  vars["HOME"] = home;
  vars["XDG_CONFIG_HOME"] = home + "/.config";
  for (const auto& [name, value] : extra) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The pointers aim into the strings' own buffers, so `strings` must outlive them unchanged.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A child killed by SIGKILL (9) gives 137.
int exit_code(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace nuvrel::test
