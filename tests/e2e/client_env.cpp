/*
 * Starts a hub, an optional fake tab and a private HOME for a test, then runs the real binary
 * against them. A test first gives the tab its answers, then runs command lines, and afterwards
 * reads back the calls the tab received or the context file. run_cases does this for a table, with
 * a new ClientEnv per row, so no answer or stored context leaks into the next case.
 */
#include "e2e/client_env.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nuvrel::test {

ClientEnv::ClientEnv(bool with_tab) {
  // m_tab stays null here, so answer, answer_error, calls and tab need an environment built with a
  // tab.
  if (!with_tab) return;
  FakeTab::Options options;
  options.full_url = k_tab_url;
  options.hostname = "acme.nuvrel.com";
  options.org_id = "org-7";
  m_tab = m_hub.connect_tab(std::move(options));
}

void ClientEnv::answer(const std::string& tool, const std::string& text) { m_tab->on_tool(tool, TabReply::text(text)); }

void ClientEnv::answer_error(const std::string& tool, const std::string& text) {
  m_tab->on_tool(tool, TabReply::text(text, true));
}

std::vector<boost::json::object> ClientEnv::calls(const std::string& tool) const {
  std::vector<boost::json::object> out;
  for (const auto& request : m_tab->requests()) {
    if (request.method != "tools/call" || request.tool() != tool) continue;
    const auto arguments = request.arguments();
    // A call whose arguments are no object still counts, as an empty object.
    out.push_back(arguments.is_object() ? arguments.get_object() : boost::json::object{});
  }
  return out;
}

RunResult ClientEnv::run(std::vector<std::string> args, RunOptions options) const {
  args.insert(args.begin(), {"--no-color", "--port", std::to_string(port())});
  // Replaces any home the caller set in options.
  options.home = m_home.path();
  return run_binary(args, options);
}

void ClientEnv::write_context(const std::string& text) const {
  std::filesystem::create_directories(std::filesystem::path(context_file()).parent_path());
  std::ofstream(context_file(), std::ios::binary) << text;
}

std::string ClientEnv::read_context() const {
  std::ifstream in(context_file(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void run_cases(const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientEnv env;
    for (const auto& a : c.answers) {
      if (a.is_error) env.answer_error(a.tool, a.text);
      else env.answer(a.tool, a.text);
    }
    const auto r = env.run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Failing cases are held to this too: their messages are expected in c.out.
    EXPECT_EQ(r.err, "");
  }
}

int unused_port() {
  boost::asio::io_context io;
  // Port 0 lets the system choose; the acceptor closes on return, leaving no listener.
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

}  // namespace nuvrel::test
