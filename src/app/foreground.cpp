/*
 * Gives a serving process something to hold its console: a plain wait on the hub, or the shell
 * running on top of it. For the shell, the shared command options are first pointed at the running
 * hub, then the hub and the command tree are wrapped in callbacks that the shell calls as it needs
 * them. Several callbacks hold references, so the hub, tree and deps must outlive the returned
 * object.
 */
#include "app/foreground.h"

#include "base/version.h"
#include "client/tool_client.h"
#include "hub/org_change_feed.h"
#include "cli/context.h"
#include "shell/shell.h"
#include "term/banner.h"

namespace nuvrel::app {

namespace {

class BlockForever final : public Foreground {
 public:
  explicit BlockForever(hub::Hub& hub) : m_hub(hub) {}
  int run() override {
    m_hub.join();
    return 0;
  }

 private:
  hub::Hub& m_hub;
};

class ShellForeground final : public Foreground {
 public:
  ShellForeground(shell::ShellServices services, const shell::ShellSettings& settings)
      : m_shell(std::move(services), settings) {}
  int run() override { return m_shell.run(); }
  void restore_console() const override { m_shell.restore_terminal(); }

 private:
  shell::Shell m_shell;
};

}  // namespace

std::unique_ptr<Foreground> block_forever(hub::Hub& hub) { return std::make_unique<BlockForever>(hub); }

std::unique_ptr<Foreground> interactive_shell(hub::Hub& hub, cli::CommandTree& tree, cli::CommandDeps& deps,
                                              const shell::ShellSettings& settings) {
  // Lines run against the hub this process serves, whatever port it got,
  // with the colours chosen at start; every other option starts each line
  // from its default.
  deps.global.port = hub.mcp_port();
  deps.hub.ws_port = hub.ws_port();
  // The ports are set before this call, so the current values it is told to keep are the hub's
  // own, not those asked for at start.
  tree.keep_current_values({"port", "no-color", "ws-port", "markdown-mirror", "markdown-mirror-interval", "no-repl",
                            "force-directory", "allowed-origin"});
  // Typed lines never read the console as piped content.
  deps.input_fd = -1;
  deps.in_shell = true;

  shell::ShellServices services;
  services.root = &tree.root();
  services.run_command = [&tree](const cli::Words& words) { return tree.run(words); };
  services.any_tab_connected = [&hub] { return !hub.registry().keys().empty(); };
  // The subscription is handed over as an untyped owner: dropping the last copy destroys it, and
  // the shell needs no hub type. The changed keys are not passed on.
  services.watch_tabs = [&hub](std::function<void()> changed) -> std::shared_ptr<void> {
    return std::make_shared<hub::OrgChangeFeed::Subscription>(
        hub.org_changes().subscribe([changed = std::move(changed)](const std::vector<std::string>&) { changed(); }));
  };
  // Port and timeout are copied, so a lookup touches neither the hub object nor `settings`, which
  // is only borrowed here.
  const std::int64_t port = hub.mcp_port();
  const auto timeout = settings.name_lookup_timeout;
  services.lookup = [port, timeout](std::string_view tool, const boost::json::object& arguments) {
    return client::call_tool_within(port, tool, arguments, timeout);
  };
  services.load_context = [] { return cli::context_store().load(); };
  services.show_banner = [&deps] { term::print_banner(base::version_string(), deps.global.quiet); };
  return std::make_unique<ShellForeground>(std::move(services), settings);
}

}  // namespace nuvrel::app
