#include "base/shared_library.h"

#include "base/wide_text_windows.h"

#include <windows.h>

namespace nuvrel::base {

namespace {

Error load_failure(const std::string& what, const std::string& reason) {
  return Error{"cannot load the " + what + ": " + reason};
}

}  // namespace

void* find_symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

Result<void*> open_shared_library(const char* soname, const std::function<bool(void*)>& bind_all,
                                  const std::string& what) {
  // An empty name: this build has no such library for Windows.
  if (soname == nullptr || *soname == '\0') return std::unexpected(load_failure(what, "not available on Windows"));
  HMODULE module = ::LoadLibraryW(windows::widen(soname).c_str());
  if (module == nullptr) return std::unexpected(load_failure(what, windows::last_error_text()));
  if (!bind_all(module)) {
    ::FreeLibrary(module);
    return std::unexpected(load_failure(what, "a function is missing"));
  }
  return static_cast<void*>(module);
}

void close_shared_library(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace nuvrel::base
