#pragma once

#include "base/result.h"

#include <cstdio>
#include <string>
#include <string_view>

/// Turning an encrypted export archive into a plaintext one and back. Each
/// run extracts the input into a private temporary directory, transforms the
/// members there, writes a new ZIP and removes the directory on every path.
/// Progress lines go to `out`. The input is only read; the output exists only
/// when the run succeeds, and an existing output is never touched.
namespace nuvrel::archive {

/// Decrypts the archive at `in_path` with `password` into a new `out_path`.
base::Status decrypt_export(const std::string& in_path, const std::string& out_path,
                            std::string_view password, std::FILE* out = stdout);

/// Encrypts the plaintext archive at `in_path` under a fresh workspace key
/// wrapped with `password`, into a new `out_path`.
base::Status encrypt_export(const std::string& in_path, const std::string& out_path,
                            std::string_view password, std::FILE* out = stdout);

}  // namespace nuvrel::archive
