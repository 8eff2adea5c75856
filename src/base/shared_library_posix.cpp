#include "base/shared_library.h"

#include <dlfcn.h>

namespace nuvrel::base {

namespace {

Error load_failure(const std::string& what) {
  const char* reason = ::dlerror();
  return Error{"cannot load the " + what + ": " + (reason != nullptr ? reason : "unknown reason")};
}

}  // namespace

void* find_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

Result<void*> open_shared_library(const char* soname, const std::function<bool(void*)>& bind_all,
                                  const std::string& what) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(load_failure(what));
  if (!bind_all(handle)) {
    auto failure = load_failure(what);
    ::dlclose(handle);
    return std::unexpected(std::move(failure));
  }
  return handle;
}

void close_shared_library(void* handle) { ::dlclose(handle); }

}  // namespace nuvrel::base
