#include "base/zip_loader.h"

// The Windows build links libzip statically (built by scripts/build-windows):
// there is nothing to load, and the program calls libzip directly.
namespace nuvrel::base {

Status zip_library() { return {}; }

Status probe_zip_library(const char* soname) {
  return fail(std::string("cannot load the ZIP library: ") + soname + ": linked into this build");
}

}  // namespace nuvrel::base
