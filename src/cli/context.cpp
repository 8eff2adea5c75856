#include "cli/context.h"

#include "base/errno_text.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/platform.h"

#include <boost/json/value.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvrel::cli {

namespace {

/// Creates `dir` and its missing parents with 0755. Failures are left for the
/// write that follows to report.
void make_directories(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
    const std::string prefix = dir.substr(0, slash);
    if (!prefix.empty()) ::mkdir(prefix.c_str(), 0755);
    if (slash == std::string::npos) return;
  }
}

std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

base::Status write_file(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(base::errno_message("open", path, errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return base::fail(base::errno_message("write", path, error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return base::fail(base::errno_message("close", path, errno));
  return {};
}

}  // namespace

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
  return *dir + "/nuvrel/context.json";
}

ContextStore::ContextStore(base::Result<std::string> path) : m_path(std::move(path)) {}

const CliContext& ContextStore::load() {
  if (!m_cache) {
    m_cache.emplace();
    if (m_path) {
      if (auto text = read_file(*m_path)) *m_cache = context_from_json(*text);
    }
  }
  return *m_cache;
}

base::Status ContextStore::save(const CliContext& context) {
  if (!m_path) return std::unexpected(m_path.error());
  const auto slash = m_path->rfind('/');
  if (slash != std::string::npos && slash > 0) make_directories(m_path->substr(0, slash));
  const std::string text = context_to_json(context);
  m_cache = context;
  return write_file(*m_path, text);
}

ContextStore& context_store() {
  static ContextStore store(context_file_path());
  return store;
}

}  // namespace nuvrel::cli
