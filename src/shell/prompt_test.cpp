/*
 * Checks the prompt's text from name look-up to final colours, without a browser. FakeApp stands
 * behind PromptNames as its look-up and answers with JSON built from its own fields, so a test
 * changes a field to change the next answer. Its call counter shows whether a name came from the
 * cache or from a new look-up.
 */
#include "shell/prompt.h"

#include "term/style.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <gtest/gtest.h>

namespace nuvrel::shell {
namespace {

const std::string k_ws = "WS0000000000000000001";   // 21 bytes, GUID-like
const std::string k_col = "COL000000000000000001";

// Serializing adds the quotes and escapes control characters, so names such as "a\nb" still give
// an answer that parses.
std::string json_string(const std::string& text) { return boost::json::serialize(boost::json::string(text)); }

/// A browser app that knows one workspace and one collection, counting the
/// look-ups it answers.
struct FakeApp {
  std::string workspace_name = "Team Space";
  std::string collection_name = "Tasks";
  bool fail = false;
  int calls = 0;
  std::string last_collection_workspace;

  PromptNames names() {
    // The look-up holds a pointer to this FakeApp, which must therefore outlive the returned
    // PromptNames and stay where it is.
    return PromptNames([this](std::string_view tool, const boost::json::object& args) -> base::Result<std::string> {
      ++calls;
      if (fail) return base::fail("cannot connect");
      // Another workspace comes first in the list, so taking the first entry instead of matching
      // the guid would give "x".
      if (tool == "list_workspaces")
        return R"({"workspaces":[{"guid":"OTHER","name":"x"},{"guid":")" + k_ws + R"(","name":)" + json_string(workspace_name) + "}]}";
      last_collection_workspace = args.at("workspace").as_string().c_str();
      return R"({"collections":[{"guid":")" + k_col + R"(","name":)" + json_string(collection_name) + "}]}";
    });
  }
};

TEST(PromptTest, GuidLike) {
  EXPECT_TRUE(is_guid_like("ABCDEFGHIJ0123456789"));
  EXPECT_FALSE(is_guid_like("ABCDEFGHIJ012345678"));  // 19 bytes
  // This value and the next are 21 bytes long, so only the lower-case letter and the hyphen can
  // make them fail.
  EXPECT_FALSE(is_guid_like("ABCDEFGHIJ0123456789a"));
  EXPECT_FALSE(is_guid_like("ABCDEFGHIJ-0123456789"));
}

TEST(PromptTest, Labels) {
  struct Case {
    const char* name;
    cli::CliContext context;
    std::string workspace_name;
    std::string collection_name;
    std::string label;
  };
  // Limits count bytes of the raw name. With two-byte characters, a cut at 17 would split the
  // ninth, so eight (16 bytes) stay. In the last case the tab counts as one byte: it and 16 digits
  // survive the cut, and only then does it become the three-byte U+FFFD.
  const Case cases[] = {
      {"nothing stored", {}, "Team", "Tasks", "nuvrel"},
      {"workspace", {k_ws, ""}, "Team", "Tasks", "nuvrel:Team"},
      {"both", {k_ws, k_col}, "Team", "Tasks", "nuvrel:Team/Tasks"},
      {"collection alone is not shown", {"", k_col}, "Team", "Tasks", "nuvrel"},
      {"not GUID-like kept as typed", {"my-space", ""}, "Team", "Tasks", "nuvrel:my-space"},
      {"20-byte name kept", {k_ws, ""}, "12345678901234567890", "", "nuvrel:12345678901234567890"},
      {"21-byte name cut", {k_ws, ""}, "123456789012345678901", "", "nuvrel:12345678901234567..."},
      {"17-byte collection cut", {k_ws, k_col}, "W", "12345678901234567", "nuvrel:W/1234567890123..."},
      {"cut before a character that would be split", {k_ws, ""}, "ééééééééééé", "",
       "nuvrel:éééééééé..."},
      {"empty name keeps the GUID", {k_ws, ""}, "", "", "nuvrel:WS000000000000000..."},
      {"controls in names", {k_ws, k_col}, "a\nb\x1b[2J", "\x7f\xc2\x9b" "6n", "nuvrel:a\uFFFDb\uFFFD[2J/\uFFFD\uFFFD6n"},
      {"controls in a stored value", {"x\ry", ""}, "", "", "nuvrel:x\uFFFDy"},
      {"cut first, then replaced", {k_ws, ""}, "\t12345678901234567890", "", "nuvrel:\uFFFD1234567890123456..."},
  };
  for (const auto& c : cases) {
    // A new app and cache for each case: the cases share GUIDs, so a kept cache would return an
    // earlier case's name.
    FakeApp app;
    app.workspace_name = c.workspace_name;
    app.collection_name = c.collection_name;
    auto names = app.names();
    EXPECT_EQ(prompt_label(c.context, names), c.label) << c.name;
  }
}

TEST(PromptTest, NamesAreCachedAndFailuresRetried) {
  FakeApp app;
  auto names = app.names();
  app.fail = true;
  EXPECT_EQ(names.resolve("workspace", k_ws, k_ws), k_ws);
  // The failed look-up returned the GUID but stored nothing, so the name is still pending and the
  // next resolve asks again.
  EXPECT_TRUE(names.pending("workspace", k_ws));
  app.fail = false;
  EXPECT_EQ(names.resolve("workspace", k_ws, k_ws), "Team Space");
  EXPECT_FALSE(names.pending("workspace", k_ws));
  EXPECT_EQ(names.resolve("workspace", k_ws, k_ws), "Team Space");
  // One failed call and one successful call; the third resolve was answered from the cache.
  EXPECT_EQ(app.calls, 2) << "a cached name is not asked for again";

  EXPECT_EQ(names.resolve("collection", k_col, k_ws), "Tasks");
  EXPECT_EQ(app.last_collection_workspace, k_ws);

  names.clear();
  EXPECT_TRUE(names.pending("workspace", k_ws));
  EXPECT_FALSE(names.pending("workspace", "typed-name")) << "only GUIDs wait for a name";
}

TEST(PromptTest, Colours) {
  term::Styles& styles = term::styles();
  // The styles object is shared by the process, so the profile is put back at the end for the
  // tests that follow.
  const auto saved = styles.profile();
  styles.set_profile(term::ColorProfile::truecolor);
  // The colour 0x5de4c7 appears as its decimal bytes 93, 228 and 199.
  EXPECT_EQ(render_prompt("nuvrel", true, false), "\x1b[1;38;2;93;228;199mnuvrel\x1b[0m> ");
  EXPECT_EQ(render_prompt("nuvrel", false, false), "\x1b[1;38;2;248;81;73mnuvrel\x1b[0m> ");
  // Each escape sequence gets its own pair of markers, while the label and "> " stay outside them
  // because they take room on the screen.
  EXPECT_EQ(render_prompt("nuvrel", false, true), "\001\x1b[1;38;2;248;81;73m\002nuvrel\001\x1b[0m\002> ");
  styles.set_profile(term::ColorProfile::plain);
  EXPECT_EQ(render_prompt("nuvrel:W", true, true), "nuvrel:W> ");
  styles.set_profile(saved);
}

}  // namespace
}  // namespace nuvrel::shell
