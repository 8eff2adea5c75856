// JSON-RPC decoding: request bodies from agents, answers from tabs. Whatever
// decodes must write back to text that decodes to the same envelope. The id
// the hub reads from a tab answer's text alone (a large answer, one the
// reader refuses) stays inside the text, and is the reader's id whenever the
// reader takes the answer.
#include "protocol/jsonrpc.h"
#include "protocol/raw_json.h"

#include "base/json_read.h"
#include "same_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace nuvrel;
using fuzz_support::same_json;

/// Raw members compare as the values they hold: the writer may respace them.
bool same_raw(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty();
  auto va = base::json_read::parse(a);
  auto vb = base::json_read::parse(b);
  return va && vb && same_json(*va, *vb);
}

void check_request(std::string_view text) {
  auto req = protocol::parse_request(text);
  if (!req) return;
  auto again = protocol::parse_request(protocol::to_json(*req));
  if (!again || again->method != req->method || !same_json(again->id, req->id) || !same_raw(again->params, req->params)) {
    std::abort();
  }
}

void check_response(std::string_view text) {
  auto res = protocol::parse_response(text);
  if (!res) return;
  auto again = protocol::parse_response(protocol::to_json(*res));
  if (!again || !same_json(again->id, res->id) || !same_raw(again->result, res->result) ||
      again->error.has_value() != res->error.has_value()) {
    std::abort();
  }
  if (res->error && (again->error->code != res->error->code || again->error->message != res->error->message)) {
    std::abort();
  }
  auto doc = protocol::parse_response_document(text);
  if (!doc) std::abort();
}

void check_raw_id(std::string_view text) {
  const auto raw = protocol::raw_json::member(text, "id");
  if (raw && (raw->data() < text.data() || raw->data() + raw->size() > text.data() + text.size())) std::abort();
  auto doc = base::json_read::parse(text);
  if (!doc || !doc->is_object()) return;
  const auto* id = doc->as_object().if_contains("id");
  if (id == nullptr) {
    if (raw) std::abort();
    return;
  }
  if (!raw) std::abort();
  auto parsed = base::json_read::parse(*raw);
  if (!parsed || !same_json(*parsed, *id)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_request(text);
  check_response(text);
  check_raw_id(text);
  return 0;
}
