#include "shell/prompt.h"

#include "base/text.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <algorithm>

namespace nuvrel::shell {

namespace {

// The kind is part of the key, so a workspace and a collection with the same value keep separate
// names, "workspace:X" and "collection:X".
std::string cache_key(std::string_view kind, std::string_view value) {
  std::string key(kind);
  key += ':';
  key += value;
  return key;
}

/// The name of the entry whose guid is `guid`, or empty.
std::string find_name(std::string_view answer, std::string_view list_key, const std::string& guid) {
  const auto entries = cli::parse_list<cli::NamedEntry>(answer, list_key);
  if (!entries) return {};
  const auto match = std::ranges::find(*entries, guid, &cli::NamedEntry::guid);
  return match == entries->end() ? std::string() : match->name;
}

/// Names are counted in bytes, but never cut inside a character: half of
/// one would reach the terminal as a broken sequence. Names are chosen by
/// any member of a shared workspace: their controls must not reach the
/// terminal, where they would move the cursor under the line editor or
/// start escape sequences.
std::string shorten(const std::string& name, std::size_t limit, std::size_t keep) {
  if (name.size() <= limit) return base::text::replace_controls(name);
  return base::text::replace_controls(base::text::cut_bytes(name, keep)) + "...";
}

/// Wraps each "ESC [ ... m" sequence in \001 ... \002.
std::string mark_invisible(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      // The first 'm' after the escape byte is taken as the end of the sequence. An escape byte
      // with no 'm' after it is copied like any other byte.
      const auto end = text.find('m', i);
      if (end != std::string_view::npos) {
        out += '\001';
        out.append(text.substr(i, end - i + 1));
        out += '\002';
        // Stops on the 'm', and the loop's own increment then steps past it.
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

bool is_guid_like(std::string_view value) {
  return value.size() >= 20 &&
         std::ranges::all_of(value, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::string PromptNames::resolve(std::string_view kind, const std::string& value, const std::string& workspace,
                                 bool look_up) {
  if (!is_guid_like(value)) return value;
  const std::string key = cache_key(kind, value);
  {
    std::lock_guard lock(m_mutex);
    if (const auto hit = m_cache.find(key); hit != m_cache.end()) return hit->second;
  }
  if (!look_up) return value;
  const bool is_workspace = kind == "workspace";
  boost::json::object arguments;
  if (!is_workspace) arguments["workspace"] = workspace;
  const auto answer = m_lookup(is_workspace ? "list_workspaces" : "list_collections", arguments);
  if (!answer) return value;
  const std::string name = find_name(*answer, is_workspace ? "workspaces" : "collections", value);
  if (name.empty()) return value;
  std::lock_guard lock(m_mutex);
  m_cache[key] = name;
  return name;
}

bool PromptNames::pending(std::string_view kind, const std::string& value) const {
  if (value.empty() || !is_guid_like(value)) return false;
  std::lock_guard lock(m_mutex);
  return !m_cache.contains(cache_key(kind, value));
}

void PromptNames::clear() {
  std::lock_guard lock(m_mutex);
  m_cache.clear();
}

std::string prompt_label(const cli::CliContext& context, PromptNames& names, bool look_up) {
  std::string label = "nuvrel";
  if (context.workspace.empty()) return label;
  label += ":" + shorten(names.resolve("workspace", context.workspace, context.workspace, look_up), 20, 17);
  if (!context.collection.empty())
    label += "/" + shorten(names.resolve("collection", context.collection, context.workspace, look_up), 16, 13);
  return label;
}

std::string render_prompt(std::string_view label, bool connected, bool for_line_editor) {
  const term::Style style(term::styles(), connected ? 0x5de4c7 : 0xf85149, true);
  const std::string styled = style(label);
  return (for_line_editor ? mark_invisible(styled) : styled) + "> ";
}

}  // namespace nuvrel::shell
