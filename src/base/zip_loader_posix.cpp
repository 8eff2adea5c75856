/*
 * Lets the program call zip_* functions under their usual names while libzip itself is opened at
 * run time. A forwarder asks api() for a table of function pointers; api() goes through
 * loaded_zip(), whose static object opens the library and binds the whole table on the first
 * request. The outcome, good or bad, stays in that object for the rest of the process, so a failed
 * load is not tried again. Without a usable table the forwarders report failure, and
 * zip_error_strerror() supplies the load failure's text.
 */
#include "base/zip_loader.h"

#include "base/shared_library.h"

// The forwarders below stand in for libzip inside this program only. Hidden,
// they can never be exported, so libzip's calls to its own functions keep
// binding to libzip.
#define ZIP_EXTERN __attribute__((visibility("hidden")))
#include <zip.h>

#include <string>

namespace nuvrel::base {

namespace {

/// Every libzip function the program calls, as found in the library.
struct ZipApi {
  // decltype copies the signature from <zip.h> without using the function, so a field cannot drift
  // from the header. A new function needs a field here, a line in bind_all() and a forwarder
  // below.
  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_file_add) file_add = nullptr;
  decltype(&::zip_file_extra_field_get_by_id) file_extra_field_get_by_id = nullptr;
  decltype(&::zip_file_extra_field_set) file_extra_field_set = nullptr;
  decltype(&::zip_file_get_error) file_get_error = nullptr;
  decltype(&::zip_file_set_dostime) file_set_dostime = nullptr;
  decltype(&::zip_file_set_external_attributes) file_set_external_attributes = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_get_error) get_error = nullptr;
  decltype(&::zip_get_name) get_name = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_set_file_compression) set_file_compression = nullptr;
  decltype(&::zip_source_file_create) source_file_create = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
};

// The chain stops at the first name that does not bind and leaves the later pointers null, so the
// table may be used only after a true result.
bool bind_all(void* handle, ZipApi& api) {
  return bind_symbol(handle, "zip_close", api.close) && bind_symbol(handle, "zip_discard", api.discard) &&
         bind_symbol(handle, "zip_error_fini", api.error_fini) &&
         bind_symbol(handle, "zip_error_init", api.error_init) &&
         bind_symbol(handle, "zip_error_init_with_code", api.error_init_with_code) &&
         bind_symbol(handle, "zip_error_strerror", api.error_strerror) &&
         bind_symbol(handle, "zip_fclose", api.fclose) && bind_symbol(handle, "zip_file_add", api.file_add) &&
         bind_symbol(handle, "zip_file_extra_field_get_by_id", api.file_extra_field_get_by_id) &&
         bind_symbol(handle, "zip_file_extra_field_set", api.file_extra_field_set) &&
         bind_symbol(handle, "zip_file_get_error", api.file_get_error) &&
         bind_symbol(handle, "zip_file_set_dostime", api.file_set_dostime) &&
         bind_symbol(handle, "zip_file_set_external_attributes", api.file_set_external_attributes) &&
         bind_symbol(handle, "zip_fopen_index", api.fopen_index) &&
         bind_symbol(handle, "zip_fread", api.fread) && bind_symbol(handle, "zip_get_error", api.get_error) &&
         bind_symbol(handle, "zip_get_name", api.get_name) &&
         bind_symbol(handle, "zip_get_num_entries", api.get_num_entries) &&
         bind_symbol(handle, "zip_open", api.open) &&
         bind_symbol(handle, "zip_set_file_compression", api.set_file_compression) &&
         bind_symbol(handle, "zip_source_file_create", api.source_file_create) &&
         bind_symbol(handle, "zip_source_free", api.source_free) &&
         bind_symbol(handle, "zip_stat_index", api.stat_index);
}

/// Opens `soname` and fills `api`.
Result<void*> open_library(const char* soname, ZipApi& api) {
  // Binding runs as part of opening, so a library that opens but lacks a function is an error as
  // well, not a half-filled success.
  return open_shared_library(
      soname, [&api](void* handle) { return bind_all(handle, api); }, "ZIP library");
}

struct LoadedZip {
  ZipApi api;
  std::string problem;  // empty once every function is bound
};

// C++ runs the initializer of a local static once, even when several threads arrive together; the
// others wait for it. The reference stays good until the process ends.
const LoadedZip& loaded_zip() {
  static const LoadedZip loaded = [] {
    LoadedZip l;
    // The pointers in the table lead into the library's mapped code, so closing the handle here
    // would leave them dangling.
    auto handle = open_library(NUVREL_LIBZIP_SONAME, l.api);  // kept open for the life of the process
    // The text is also the failure flag: api() takes an empty `problem` for success.
    if (!handle) l.problem = handle.error().message;
    return l;
  }();
  return loaded;
}

/// The bound functions, or null when the library cannot be used.
const ZipApi* api() {
  const auto& l = loaded_zip();
  return l.problem.empty() ? &l.api : nullptr;
}

/// What a failed call hands back where libzip would hand back its own error.
zip_error_t* load_error() {
  // One shared object, so callers have nothing to free. It carries no text of its own;
  // zip_error_strerror() adds the reason.
  static zip_error_t error{ZIP_ER_INTERNAL, 0, nullptr};
  return &error;
}

}  // namespace

Status zip_library() {
  if (api() == nullptr) return fail(loaded_zip().problem);
  return {};
}

Status probe_zip_library(const char* soname) {
  ZipApi api;
  auto handle = open_library(soname, api);
  if (!handle) return std::unexpected(handle.error());
  // The pointers in `api` are dead from here on; the local table goes out of scope without being
  // called.
  close_shared_library(*handle);
  return {};
}

}  // namespace nuvrel::base

using nuvrel::base::api;

// Without the library only the calls that need no archive can be reached;
// they fail as libzip does, and the error's text is the reason.
extern "C" {

void zip_error_init(zip_error_t* error) {
  // The call goes through the table because the plain name zip_error_init means this very function
  // and would recurse. The forwarders that follow do the same.
  if (auto* z = api()) return z->error_init(error);
  *error = zip_error_t{ZIP_ER_OK, 0, nullptr};
}

// Without the library `code` is still stored, so a caller reading it back sees the number it
// passed in.
void zip_error_init_with_code(zip_error_t* error, int code) {
  if (auto* z = api()) return z->error_init_with_code(error, code);
  *error = zip_error_t{code, 0, nullptr};
}

void zip_error_fini(zip_error_t* error) {
  if (auto* z = api()) z->error_fini(error);
}

const char* zip_error_strerror(zip_error_t* error) {
  if (auto* z = api()) return z->error_strerror(error);
  // `error` is ignored here: whatever its code, the cause is the failed load. The text belongs to
  // the static in loaded_zip(), so the caller must not free it.
  return nuvrel::base::loaded_zip().problem.c_str();
}

// With no library the reason travels like this: ZIP_ER_INTERNAL goes out through `error_code`,
// zip_error_init_with_code() puts it into an error object, and zip_error_strerror() answers with
// the load failure's text. `error_code` may be null.
zip_t* zip_open(const char* path, int flags, int* error_code) {
  if (auto* z = api()) return z->open(path, flags, error_code);
  if (error_code != nullptr) *error_code = ZIP_ER_INTERNAL;
  return nullptr;
}

zip_source_t* zip_source_file_create(const char* path, zip_uint64_t start, zip_int64_t length,
                                     zip_error_t* error) {
  if (auto* z = api()) return z->source_file_create(path, start, length, error);
  if (error != nullptr) *error = zip_error_t{ZIP_ER_INTERNAL, 0, nullptr};
  return nullptr;
}

// The rest take an archive, entry or source that only the library makes.

int zip_close(zip_t* archive) {
  auto* z = api();
  return z != nullptr ? z->close(archive) : -1;
}

void zip_discard(zip_t* archive) {
  if (auto* z = api()) z->discard(archive);
}

zip_error_t* zip_get_error(zip_t* archive) {
  auto* z = api();
  return z != nullptr ? z->get_error(archive) : nuvrel::base::load_error();
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  auto* z = api();
  return z != nullptr ? z->get_num_entries(archive, flags) : -1;
}

const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  auto* z = api();
  return z != nullptr ? z->get_name(archive, index, flags) : nullptr;
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  auto* z = api();
  return z != nullptr ? z->stat_index(archive, index, flags, stat) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  auto* z = api();
  return z != nullptr ? z->fopen_index(archive, index, flags) : nullptr;
}

// 0 would read as the end of the entry, so a failure has to be negative.
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
  auto* z = api();
  return z != nullptr ? z->fread(file, buffer, size) : -1;
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
  auto* z = api();
  return z != nullptr ? z->file_get_error(file) : nuvrel::base::load_error();
}

int zip_fclose(zip_file_t* file) {
  auto* z = api();
  return z != nullptr ? z->fclose(file) : -1;
}

// The result is the new entry's index, so 0 is a success and failure is -1. After a failure the
// source still belongs to the caller, who releases it with zip_source_free().
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  auto* z = api();
  return z != nullptr ? z->file_add(archive, name, source, flags) : -1;
}

void zip_source_free(zip_source_t* source) {
  if (auto* z = api()) z->source_free(source);
}

int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
  auto* z = api();
  return z != nullptr ? z->file_set_dostime(archive, index, time, date, flags) : -1;
}

int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t opsys,
                                     zip_uint32_t attributes) {
  auto* z = api();
  return z != nullptr ? z->file_set_external_attributes(archive, index, flags, opsys, attributes) : -1;
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
  auto* z = api();
  return z != nullptr ? z->set_file_compression(archive, index, method, level) : -1;
}

int zip_file_extra_field_set(zip_t* archive, zip_uint64_t index, zip_uint16_t id, zip_uint16_t id_index,
                             const zip_uint8_t* data, zip_uint16_t length, zip_flags_t flags) {
  auto* z = api();
  return z != nullptr ? z->file_extra_field_set(archive, index, id, id_index, data, length, flags) : -1;
}

const zip_uint8_t* zip_file_extra_field_get_by_id(zip_t* archive, zip_uint64_t index, zip_uint16_t id,
                                                  zip_uint16_t id_index, zip_uint16_t* length,
                                                  zip_flags_t flags) {
  auto* z = api();
  // On the null path `length` is not written, so callers have to test the pointer before reading
  // it.
  return z != nullptr ? z->file_extra_field_get_by_id(archive, index, id, id_index, length, flags) : nullptr;
}

}  // extern "C"
