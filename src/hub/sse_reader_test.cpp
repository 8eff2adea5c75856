#include "hub/sse_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvrel::hub {
namespace {

std::vector<std::string> read_all(const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  SseReader reader([&](const SseEvent& e) { out.push_back(e.type + "|" + e.data); });
  for (const auto& p : pieces) reader.feed(p);
  return out;
}

TEST(SseReader, CutsEventsWhereverThePiecesEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"one event", {"event: message\ndata: {\"a\":1}\n\n"}, {"message|{\"a\":1}"}},
      {"no type, no space after the colon", {"data:x\n\n"}, {"message|x"}},
      {"split in every place", {"ev", "ent: mess", "age\nda", "ta: 1\n", "\n"}, {"message|1"}},
      {"comments and keep-alives", {": keep-alive\n\n: keep-alive\n\ndata: 2\n\n"}, {"message|2"}},
      {"CR LF, and CR LF split between pieces", {"data: 3\r", "\n\r\ndata: 4\r\r"}, {"message|3", "message|4"}},
      {"lines of data joined", {"data: a\ndata: b\n\n"}, {"message|a\nb"}},
      {"other fields ignored, the type reset", {"id: 7\nretry: 10\nevent: ping\ndata: p\n\ndata: q\n\n"},
       {"ping|p", "message|q"}},
      {"no data, no event; an unfinished one waits", {"event: x\n\ndata: late"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.pieces), c.events);
  }
}

}  // namespace
}  // namespace nuvrel::hub
