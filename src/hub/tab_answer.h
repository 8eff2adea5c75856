#pragma once

#include "protocol/jsonrpc.h"

#include <optional>
#include <string>

namespace nuvrel::hub {

/// A tab's answer as its read loop hands it over: the text, and the
/// document the read loop parsed to find the id, so that the waiter need not
/// parse it again (none for a large answer, whose id is read from its text).
struct TabAnswer {
  std::string raw;
  std::optional<protocol::ParsedResponse> parsed;
};

}  // namespace nuvrel::hub
