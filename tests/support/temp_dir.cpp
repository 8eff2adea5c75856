/*
 * Makes a randomly named directory for one object's lifetime and removes it afterwards, retrying
 * when a name is taken.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace nuvrel::test {

TempDir::TempDir() {
  // Under the system's temporary location (TMPDIR, or TMP on Windows).
  const auto base = std::filesystem::temp_directory_path();
  thread_local std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "nuvrel-test-%08x", static_cast<unsigned>(generator()));
    std::error_code ec;
    // An existing directory gives false with no error, so the loop draws another name; a real
    // error throws below.
    if (std::filesystem::create_directory(base / name, ec)) {
      std::filesystem::permissions(base / name, std::filesystem::perms::owner_all, ec);
      m_path = (base / name).string();
      return;
    }
    if (ec) throw std::runtime_error("cannot create a temporary directory: " + ec.message());
  }
  throw std::runtime_error("cannot create a temporary directory: every name taken");
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace nuvrel::test
