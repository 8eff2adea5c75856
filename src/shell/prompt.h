#pragma once

#include "base/result.h"
#include "cli/context.h"

#include <boost/json/object.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

/// The shell's prompt: "nuvrel", with the stored workspace and collection
/// by name, bold green while a browser tab is connected and red otherwise.
namespace nuvrel::shell {

/// Whether a stored context value is a GUID: at least 20 bytes, each an
/// upper-case letter A-Z or a digit.
bool is_guid_like(std::string_view value);

/// Display names of the stored GUIDs, looked up through the browser app and
/// cached for the process. Shared by the shell loop and the prompt
/// refresher, so every step is under one lock (never held during a call).
class PromptNames {
 public:
  /// Calls a tool and returns its answer's text; the shell's version is
  /// bounded in time, so a tab that does not answer only delays a prompt.
  using Lookup = std::function<base::Result<std::string>(std::string_view tool, const boost::json::object& arguments)>;

  explicit PromptNames(Lookup lookup) : m_lookup(std::move(lookup)) {}

  /// The name of `value` (kind "workspace" or "collection"). A value that
  /// is not GUID-like is its own name; a failed look-up, an answer that does
  /// not parse, no match or an empty name give the value itself and cache
  /// nothing, so the next prompt asks again. `workspace` is the stored
  /// workspace a collection is looked up in.
  /// Without `look_up`, only the cache is asked.
  std::string resolve(std::string_view kind, const std::string& value, const std::string& workspace,
                      bool look_up = true);

  /// Whether `value` still waits for a name: GUID-like and not cached.
  bool pending(std::string_view kind, const std::string& value) const;

  /// Forgets every name (after `use` and `context`).
  void clear();

 private:
  Lookup m_lookup;
  mutable std::mutex m_mutex;
  std::map<std::string, std::string, std::less<>> m_cache;
};

/// "nuvrel", "nuvrel:<workspace>" or "nuvrel:<workspace>/<collection>",
/// names cut to 17 and 13 bytes plus "..." past 20 and 16 bytes. A
/// collection without a workspace is not shown.
std::string prompt_label(const cli::CliContext& context, PromptNames& names, bool look_up = true);

/// The label in bold #5de4c7 when a tab is connected, bold #f85149 when
/// not, then "> " unstyled. With `for_line_editor`, every escape sequence
/// is wrapped in the \001 and \002 markers that tell the editor it takes no
/// room on the screen.
std::string render_prompt(std::string_view label, bool connected, bool for_line_editor);

}  // namespace nuvrel::shell
