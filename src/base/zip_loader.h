#pragma once

#include "base/result.h"

/// libzip is opened on the first call of one of its functions, not when the
/// program starts: it drags in OpenSSL's libcrypto, whose relocations and
/// constructors would otherwise cost every command several milliseconds, and
/// only the export commands use it. Code keeps including <zip.h> and calling
/// zip_* as usual; zip_loader.cpp defines those functions and forwards them
/// to the library. A libzip function not forwarded there yet fails to link:
/// add it to the table in zip_loader.cpp.
///
/// When the library or one of its functions is missing, the forwarders fail
/// the way libzip itself reports failures (a null archive, an error code)
/// and zip_error_strerror() gives the reason, so callers report it as any
/// other ZIP error.
namespace nuvrel::base {

/// Loads the ZIP library of this build once; fails with the reason it cannot
/// be used ("cannot load the ZIP library: ...").
Status zip_library();

/// Opens the shared library `soname` and checks that it has every libzip
/// function this program calls, then lets it go again.
Status probe_zip_library(const char* soname);

}  // namespace nuvrel::base
