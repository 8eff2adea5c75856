#pragma once

#include <dlfcn.h>

#include <functional>
#include <string>

#include "base/result.h"

/// Libraries opened when first needed rather than linked: what their
/// loaders share.
namespace nuvrel::base {

/// Sets `slot` to the address of `name` in `handle`; false when missing.
template <class T>
bool bind_symbol(void* handle, const char* name, T& slot) {
  slot = reinterpret_cast<T>(::dlsym(handle, name));
  return slot != nullptr;
}

/// Opens `soname` and lets `bind_all` take what it needs from it. Returns
/// the handle (kept open by the caller for good), or "cannot load the
/// <what>: <reason>" with the library closed again.
Result<void*> open_shared_library(const char* soname, const std::function<bool(void*)>& bind_all,
                                  const std::string& what);

}  // namespace nuvrel::base
