#pragma once

#include "archive/bytes.h"
#include "base/result.h"

#include <cstdio>
#include <string>

namespace nuvrel::archive {

enum class BlobMode { decrypt, encrypt };

/// Transforms every blob file of the extracted archive in `dir` (every regular
/// file whose name ends neither in ".json" nor in ".txt"), in byte order of
/// the names, printing " - decrypting <name>" or " - encrypting <name>" for
/// each. Encryption always writes the chunked format. Each file streams
/// through a sibling and replaces the original (mode 0600), so memory stays at
/// one chunk whatever the blob's size.
base::Status walk_blobs_in_dir(const std::string& dir, BlobMode mode, ByteView key, std::FILE* out = stdout);

}  // namespace nuvrel::archive
