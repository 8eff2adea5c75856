#pragma once

#include <cstdio>
#include <string_view>

/// The cryptographic self-test that the export commands run before they touch
/// an archive: fixed vectors computed by an independent implementation
/// (tools/export_vectors), then round trips of the chunked format.
namespace nuvrel::archive {

/// Does nothing when `condition` holds; otherwise prints "<label>: *** FAILED ***"
/// to `out` and aborts the process with "Test failed".
void should(std::string_view label, bool condition, std::FILE* out = stdout);

/// Runs every check in order and prints its progress lines to `out`; the first
/// failure aborts the process.
void test_mini_crypto(std::FILE* out = stdout);

}  // namespace nuvrel::archive
