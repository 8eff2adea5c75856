/*
 * Starts libsodium once per process and ends the process with a message if that fails.
 */
#include "archive/sodium.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace nuvrel::archive {

void ensure_sodium() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) die("libsodium could not be initialised");
}

void die(const char* message) {
  // abort need not flush buffered output, so earlier progress lines are written out first.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace nuvrel::archive
