// The first message of a browser tab, read before anything about the tab is
// known.
#include "hub/browser_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto hello = nuvrel::hub::parse_hello(text);
  if (hello && hello->valid() && hello->full_url.empty()) std::abort();
  return 0;
}
