#pragma once

#include <cstddef>

namespace nuvrel::test {

/// Bytes of heap the process holds allocated right now: the sanitizer's own
/// count in the ASan and TSan builds (whose allocators malloc statistics do
/// not see), the C library's otherwise.
std::size_t heap_in_use();

}  // namespace nuvrel::test
