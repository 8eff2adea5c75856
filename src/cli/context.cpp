/*
 * Turns the stored workspace and collection into JSON text and back, and keeps one copy in memory
 * in front of the file. Loading fills that copy through the lenient parser on first use, while
 * saving replaces it before writing the file. Both hold the same mutex, file access included.
 */
#include "cli/context.h"

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/platform.h"

#include <boost/json/value.hpp>

namespace nuvrel::cli {

std::string context_to_json(const CliContext& context) {
  base::JsonWriter w("  ");
  w.begin_object();
  if (!context.workspace.empty()) w.key("workspace").string(context.workspace);
  if (!context.collection.empty()) w.key("collection").string(context.collection);
  w.end_object();
  return w.take();
}

CliContext context_from_json(std::string_view text) {
  CliContext context;
  auto doc = base::json_read::parse(text);
  if (!doc || !doc->is_object()) return context;
  // Each member on its own: a wrong type costs that member only.
  const auto& o = doc->get_object();
  if (std::string v; base::json_read::get(o, "workspace", v)) context.workspace = std::move(v);
  if (std::string v; base::json_read::get(o, "collection", v)) context.collection = std::move(v);
  return context;
}

base::Result<std::string> context_file_path() {
  auto dir = base::platform::user_config_dir();
  if (!dir) return std::unexpected(dir.error());
  return base::files::join(*dir, "nuvrel/context.json");
}

ContextStore::ContextStore(base::Result<std::string> path) : m_path(std::move(path)) {}

CliContext ContextStore::load() {
  std::lock_guard lock(m_mutex);
  // An engaged cache means the file was already tried. It is engaged before the read, so a missing
  // file leaves an empty context and later calls do not try again.
  if (!m_cache) {
    m_cache.emplace();
    if (m_path) {
      if (auto text = base::files::read_file(*m_path)) *m_cache = context_from_json(*text);
    }
  }
  return *m_cache;
}

base::Status ContextStore::save(const CliContext& context) {
  // The path is set only in the constructor, so it can be checked before taking the lock.
  if (!m_path) return std::unexpected(m_path.error());
  std::lock_guard lock(m_mutex);
  m_cache = context;
  // A failure here shows in the write that follows, which names the file.
  (void)base::files::make_dirs(base::files::parent_of(*m_path), 0755);
  return base::files::write_file_atomic(*m_path, context_to_json(context), 0644);
}

ContextStore& context_store() {
  // Built on the first call, so the configuration folder is looked up once per process.
  static ContextStore store(context_file_path());
  return store;
}

}  // namespace nuvrel::cli
