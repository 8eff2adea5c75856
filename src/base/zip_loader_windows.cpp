#include "base/zip_loader.h"

// The Windows build links libzip statically (built by scripts/build-windows):
// there is nothing to load, and the program calls libzip directly. Its
// narrow-path functions (zip_open, zip_source_file_create) take UTF-8 on
// Windows and open the file through UTF-16 themselves, so the program's own
// UTF-8 paths go in unchanged, whatever their letters.
namespace nuvrel::base {

Status zip_library() { return {}; }

Status probe_zip_library(const char* soname) {
  return fail(std::string("cannot load the ZIP library: ") + soname + ": linked into this build");
}

}  // namespace nuvrel::base
