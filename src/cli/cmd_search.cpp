// search <query>: full-text search across a workspace, hits grouped by page.

#include "base/format.h"
#include "base/json_read.h"
#include "base/text.h"
#include "cli/command_steps.h"
#include "cli/commands.h"
#include "cli/tool_results.h"
#include "term/style.h"

#include <fmt/format.h>

namespace nuvrel::cli {

namespace {

struct SearchItem {
  std::string guid;
  std::string type;
  std::string text;
};

struct SearchPage {
  std::string record_guid;
  std::string record_name;
  std::string collection_guid;
  std::vector<SearchItem> items;
};

// The page list and the totals arrive separately. The footer counts the rows received, while
// total_records helps to decide whether there were no results.
struct SearchResult {
  std::string query;
  std::int64_t total_items = 0;
  std::int64_t total_records = 0;
  std::vector<SearchPage> pages;
};

// Found by read_entries<> through argument-dependent lookup.
bool read(const boost::json::object& o, SearchItem& out) {
  using base::json_read::get;
  return get(o, "guid", out.guid) && get(o, "type", out.type) && get(o, "text", out.text);
}

// Reads a page together with its nested items; if the item list is refused, so is the page.
bool read(const boost::json::object& o, SearchPage& out) {
  using base::json_read::get;
  if (!get(o, "record_guid", out.record_guid) || !get(o, "record_name", out.record_name) ||
      !get(o, "collection_guid", out.collection_guid)) {
    return false;
  }
  // Uses the SearchItem overload of read above, just as parse_search_result uses this one for
  // pages.
  auto items = read_entries<SearchItem>(o.if_contains("items"));
  if (!items) return false;
  out.items = std::move(*items);
  return true;
}

// The limit includes the three dots of a shortened text.
constexpr std::size_t k_text_bytes = 80;

std::optional<SearchResult> parse_search_result(std::string_view text) {
  using base::json_read::get;
  auto o = parse_object(text);
  SearchResult result;
  // The order matters: the empty optional has to be ruled out before *o is read.
  if (!o || !get(*o, "query", result.query) || !get(*o, "total_items", result.total_items) ||
      !get(*o, "total_records", result.total_records)) {
    return std::nullopt;
  }
  auto pages = read_entries<SearchPage>(o->if_contains("pages"));
  if (!pages) return std::nullopt;
  result.pages = std::move(*pages);
  return result;
}

/// A long text cut to fit the table: 77 bytes and "...", never half a
/// character.
std::string shorten(const std::string& text) {
  // A text of exactly 80 bytes stays whole; one of 81 is cut to at most 77 plus the dots, or a
  // little less when a character would be split.
  if (text.size() <= k_text_bytes) return text;
  return std::string(base::text::cut_bytes(text, k_text_bytes - 3)) + "...";
}

void print_search_result(const CommandDeps& deps, const std::string& query, const SearchResult& result) {
  const auto& s = term::styles();
  print(deps, "\n" + s.heading("  Search: " + base::format::quote(query)) + "\n\n");
  // Both must hold: without pages but with a non-zero total_records, the output goes on to a
  // footer of "0 items across 0 pages".
  if (result.pages.empty() && result.total_records == 0) {
    print(deps, s.hint("  No results found") + "\n\n");
    return;
  }
  std::size_t items = 0;
  for (const auto& page : result.pages) {
    print_name_line(deps, page.record_name, page.record_guid);
    std::vector<term::Row> rows;
    rows.reserve(page.items.size());
    for (const auto& item : page.items) rows.push_back({item.guid, item.type, shorten(item.text)});
    print_table(deps, {"GUID", "Type", "Text"}, rows);
    print(deps, "\n");
    items += page.items.size();
  }
  print(deps, "  " + s.hint(fmt::format("{} items across {} pages", items, result.pages.size())) + "\n\n");
}

void run_search(const CommandDeps& deps, std::int64_t limit, const Words& args) {
  // Joining makes unquoted words one query, so search meeting notes equals search "meeting notes".
  const std::string query = join_words(args, " ");
  boost::json::object arguments{{"workspace", resolve_workspace(deps)}, {"query", query}};
  set_if_positive(arguments, "limit", limit);
  // The parser turns the answer into a SearchResult for the printer. The heading shows the query
  // typed here, not the one in the answer.
  call_and_show(deps, "search", arguments, parse_search_result,
                [&](const SearchResult& result) { print_search_result(deps, query, result); });
}

}  // namespace

void register_search_commands(Command& root, CommandDeps& deps) {
  // Owned by the root command because the option and the action both keep a reference to it after
  // this function returns; a local variable would be gone by then.
  auto& limit = root.own<std::int64_t>();
  // Set before the command line is parsed, so 50 stands unless --limit replaces it.
  limit = 50;
  auto& search = root.add({
      .use = "search <query>",
      .short_help = "Search line items across a workspace",
      .long_help = "Full-text search across all line items and pages. Results are grouped by page.\n"
                   "Supports text search and query syntax like @task, @done, @today, @due, @heading, etc.\n\n"
                   "Examples:\n"
                   "  nuvrel search \"meeting notes\"\n"
                   "  nuvrel search \"@task @done\"\n"
                   "  nuvrel search \"@task project\"",
      .args = PositionalRule::at_least(1),
      .action = [&deps, &limit](const Words& args) { run_search(deps, limit, args); },
  });
  // Binds the flag to the same variable that the action reads when it runs.
  search.option("--limit", limit, "Maximum results to return");
}

}  // namespace nuvrel::cli
