#pragma once

#include "support/fake_tab.h"
#include "support/hub_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

#include <boost/json/object.hpp>

#include <memory>
#include <string>
#include <vector>

namespace nuvrel::test {

/// The world of a workspace command: a real hub in this process, one fake
/// browser tab answering tools from a table, and a HOME of its own that
/// keeps the context file between the runs of one test.
class ClientEnv {
 public:
  static constexpr const char* k_tab_url = "https://acme.nuvrel.com/app";

  /// With a tab connected, or a hub alone.
  explicit ClientEnv(bool with_tab = true);

  /// The tab answers `tool` with a result holding one text item.
  void answer(const std::string& tool, const std::string& text);
  /// The tab answers `tool` with a tool result marked as an error.
  void answer_error(const std::string& tool, const std::string& text);
  FakeTab& tab() { return *m_tab; }

  /// The arguments of every call of `tool` the tab received, in order.
  std::vector<boost::json::object> calls(const std::string& tool) const;

  /// Runs nuvrelcli --no-color --port <hub> <args...> with this HOME.
  RunResult run(std::vector<std::string> args, RunOptions options = {}) const;

  int port() const { return m_hub.mcp_port(); }
  const std::string& home() const { return m_home.path(); }
  std::string context_file() const { return m_home.path() + "/.config/nuvrel/context.json"; }
  void write_context(const std::string& text) const;
  std::string read_context() const;

 private:
  HubFixture m_hub;
  std::unique_ptr<FakeTab> m_tab;
  TempDir m_home;
};

/// One tool answer of a case table.
struct ToolAnswer {
  std::string tool;
  std::string text;
  bool is_error = false;
};

/// A command line, what the tab answers, and what the command prints.
struct CommandCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<ToolAnswer> answers;
  std::string out;
  int exit_code = 0;
};

/// Runs each case in a fresh ClientEnv and compares output and exit code.
void run_cases(const std::vector<CommandCase>& cases);

/// A port with nothing listening on it.
int unused_port();

}  // namespace nuvrel::test
