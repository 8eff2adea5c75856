#pragma once

#include "base/result.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

/// The persistent context: the default workspace and collection that
/// `use workspace` and `use collection` store for later commands.
namespace nuvrel::cli {

struct CliContext {
  /// A workspace GUID; empty when none is stored.
  std::string workspace;
  /// A collection GUID; empty when none is stored.
  std::string collection;

  bool operator==(const CliContext&) const = default;
};

/// The file's text: indented by two spaces, members in declared order and
/// left out when empty, `{}` for an empty context, no final line feed.
std::string context_to_json(const CliContext& context);

/// Reads the file's text leniently: text that is not a JSON object gives an
/// empty context; a member of the wrong JSON type is dropped and the other
/// member still taken. Never fails.
CliContext context_from_json(std::string_view text);

/// <user configuration directory>/nuvrel/context.json, or the reason the
/// configuration directory cannot be determined.
base::Result<std::string> context_file_path();

/// The context file and its in-memory copy. The file is read at most once:
/// afterwards every reader gets the cached copy and every save replaces it,
/// so a `use` in the shell shows at once and changes that another process
/// makes to the file do not. Safe to use from several threads (the shell's
/// prompt refresher reads it while commands run).
class ContextStore {
 public:
  /// `path` is the context file, or the error telling why there is none.
  explicit ContextStore(base::Result<std::string> path);

  const base::Result<std::string>& path() const { return m_path; }

  /// The cached context; the first call fills it from the file. A missing
  /// path, a missing or unreadable file or text that is not JSON reads as an
  /// empty context.
  CliContext load();

  /// Makes `context` the cached context and writes it to the file, replacing
  /// it (folder 0755 with its missing parents, file 0644). Returns the path's
  /// or the write's error; the cache holds the new values either way, so the
  /// rest of this process sees them even when the disk does not.
  base::Status save(const CliContext& context);

 private:
  base::Result<std::string> m_path;
  std::mutex m_mutex;
  std::optional<CliContext> m_cache;
};

/// The process's store, on context_file_path().
ContextStore& context_store();

}  // namespace nuvrel::cli
