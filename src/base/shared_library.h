#pragma once

#include <functional>
#include <string>

#include "base/result.h"

/// Libraries opened when first needed rather than linked: what their
/// loaders share. Part of the platform seam (shared_library_posix.cpp,
/// shared_library_windows.cpp).
namespace nuvrel::base {

/// The address of `name` in the library `handle`; null when missing.
void* find_symbol(void* handle, const char* name);

/// Sets `slot` to the address of `name` in `handle`; false when missing.
template <class T>
bool bind_symbol(void* handle, const char* name, T& slot) {
  slot = reinterpret_cast<T>(find_symbol(handle, name));
  return slot != nullptr;
}

/// Opens `soname` and lets `bind_all` take what it needs from it. Returns
/// the handle (kept open by the caller for good), or "cannot load the
/// <what>: <reason>" with the library closed again.
Result<void*> open_shared_library(const char* soname, const std::function<bool(void*)>& bind_all,
                                  const std::string& what);

/// Closes a library that open_shared_library opened.
void close_shared_library(void* handle);

}  // namespace nuvrel::base
