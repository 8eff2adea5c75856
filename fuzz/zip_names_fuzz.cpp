// Extraction of an export ZIP whose entry names come from whoever made the
// file: whatever the archive holds, extraction may only create regular files
// with valid export names directly inside the target directory, and never
// anything beside it.
#include "archive/export_zip.h"
#include "base/files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

using namespace nuvrel;

/// A private directory for the whole run: zip file, extraction target.
const std::string& work_dir() {
  static const std::string dir = [] {
    std::string pattern = "/tmp/zip_names_fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

void remove_tree(const std::string& dir) {
  auto entries = base::files::list_dir(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    const std::string path = dir + "/" + e.name;
    if (e.kind == base::files::Kind::directory) {
      remove_tree(path);
      base::files::remove_dir(path);
    } else {
      base::files::remove_quietly(path);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& work = work_dir();
  const std::string zip = work + "/in.zip";
  const std::string out = work + "/out";
  if (!base::files::write_file_atomic(zip, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  if (!base::files::make_dirs(out)) std::abort();

  std::FILE* devnull = std::fopen("/dev/null", "w");
  (void)archive::extract_export_zip(out, zip, devnull);
  std::fclose(devnull);

  auto beside = base::files::list_dir(work);
  if (!beside || beside->size() != 2) std::abort();  // in.zip and out, nothing else
  auto inside = base::files::list_dir(out);
  if (!inside) std::abort();
  for (const auto& e : *inside) {
    if (e.kind != base::files::Kind::file || !archive::is_valid_export_filename(e.name)) std::abort();
  }
  remove_tree(out);
  base::files::remove_dir(out);
  return 0;
}
