/*
 * Unpacks a flat ZIP into a directory and packs a directory's files into a new ZIP, both through
 * libzip. Extraction walks the entries in archive order, checks a name before building a path from
 * it, and stops at the first failure. Packing first registers the files with an open archive;
 * libzip reads and compresses them in zip_close, so they must stay in place until then. The
 * archive grows under a sibling name and is renamed once finished.
 */
#include "archive/export_zip.h"

#include "archive/errors.h"
#include "base/error_text.h"
#include "base/files.h"
#include "base/platform.h"

#include <fmt/format.h>
#include <zip.h>

#include <cerrno>
#include <ctime>

namespace nuvrel::archive {

namespace files = base::files;

namespace {

constexpr std::size_t k_copy_buffer = 1 << 16;
constexpr zip_uint16_t k_extended_timestamp = 0x5455;

// ASCII ranges are spelled out so the locale has no say. An empty part fails, which is what
// rejects the bare name ".json".
bool alphanumeric(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

/// libzip's message, worded as ours are.
std::string zip_message(zip_error_t* error) { return base::lower_case_reason(zip_error_strerror(error)); }

std::string zip_message(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini, which may free the text that libzip returned.
  std::string text = zip_message(&error);
  zip_error_fini(&error);
  return text;
}

/// Copies entry `index` into a new file at `path`.
base::Status extract_entry(zip_t* archive, zip_uint64_t index, const std::string& name, const std::string& path) {
  auto out = files::File::create_private(path);
  if (!out) return std::unexpected(out.error());
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) {
    return base::fail(fmt::format("open {} in zip: {}", name, zip_message(zip_get_error(archive))));
  }
  base::Status status;
  std::string buffer(k_copy_buffer, '\0');
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) {
      status = base::fail(fmt::format("read {} in zip: {}", name, zip_message(zip_file_get_error(entry))));
      break;
    }
    if (n == 0) break;
    // A failed write ends the loop but still reaches the two closes below.
    if (status = out->write_all({buffer.data(), static_cast<std::size_t>(n)}); !status) break;
  }
  zip_fclose(entry);
  // Buffered data can fail as late as the close, so its result counts, but an earlier read or
  // write error takes precedence. A partly written file stays at `path`.
  if (auto closed = out->close(); !closed && status) status = closed;
  return status;
}

/// The DOS date and time fields of `t` read in UTC (the earliest DOS date for
/// anything before 1980).
std::pair<zip_uint16_t, zip_uint16_t> dos_time_utc(std::time_t t) {
  const std::tm tm = base::platform::utc_time(t);
  // tm_year counts from 1900, so 80 is 1980. The fallback date has year 0, month 1 and day 1,
  // since DOS months and days start at one.
  if (tm.tm_year < 80) return {0, (1 << 5) | 1};
  // Seconds are stored halved to fit five bits. 2026-03-04 05:06:07 gives time 5<<11 | 6<<5 | 3 =
  // 10435, which reads back as 05:06:06, and date 46<<9 | 3<<5 | 4 = 23652.
  const auto time = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  const auto date = static_cast<zip_uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {time, date};
}

/// Entry time (UTC DOS fields plus the extended timestamp) and Unix mode.
base::Status set_entry_metadata(zip_t* archive, zip_uint64_t index, const files::FileStatus& st) {
  const auto [dos_time, dos_date] = dos_time_utc(static_cast<std::time_t>(st.mtime));
  bool ok = zip_file_set_dostime(archive, index, dos_time, dos_date, 0) == 0;
  // The field holds a signed 32-bit time; a file outside that range keeps just its DOS time.
  if (st.mtime >= 0 && st.mtime <= INT32_MAX) {
    const auto m = static_cast<std::uint32_t>(st.mtime);
    // A flag byte saying that the modification time is present, then the seconds in little-endian
    // order whatever the host's own order.
    const zip_uint8_t field[5] = {1, zip_uint8_t(m), zip_uint8_t(m >> 8), zip_uint8_t(m >> 16), zip_uint8_t(m >> 24)};
    ok = ok && zip_file_extra_field_set(archive, index, k_extended_timestamp, ZIP_EXTRA_FIELD_NEW, field,
                                        sizeof field, ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
  }
  // A regular file (S_IFREG) with its permission bits, as Unix tools expect.
  const zip_uint32_t mode = 0100000 | (st.mode & 0777);
  // Unix modes live in the upper 16 bits of the attributes: mode 0600 becomes 0100600, stored as
  // 0x81800000. The `ok &&` chain skips the remaining calls after a failure, so the archive's
  // error still describes the call that failed.
  ok = ok && zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
  ok = ok && zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, k_deflate_level) == 0;
  if (!ok) return base::fail(zip_message(zip_get_error(archive)));
  return {};
}

base::Status add_file(zip_t* archive, const std::string& dir, const std::string& name) {
  const std::string path = files::join(dir, name);
  const auto st = files::stat_file(path);
  if (!st) return fail_with(fmt::format("error accessing path \"{}\"", path), st.error());
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 take the whole file.
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (source == nullptr) {
    auto message = fmt::format("failed to open file {}: {}", path, zip_message(&error));
    zip_error_fini(&error);
    return base::fail(message);
  }
  zip_error_fini(&error);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive owns the source once zip_file_add succeeds; after a failure it is still ours to
    // free.
    zip_source_free(source);
    return base::fail(fmt::format("failed to create zip entry for file {}: {}", path,
                                  zip_message(zip_get_error(archive))));
  }
  if (auto ok = set_entry_metadata(archive, static_cast<zip_uint64_t>(index), *st); !ok) {
    return fail_with(fmt::format("failed to create zip entry for file {}", path), ok.error());
  }
  return {};
}

}  // namespace

bool is_valid_export_filename(std::string_view name) {
  if (name.size() < 4 || name.size() > 254) return false;
  if (name == "README.txt") return true;
  // Splitting at the first dot leaves "b.json" as the extension of "a.b.json", which is refused.
  // Slashes and ".." fail the alphanumeric test.
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return alphanumeric(name);
  return alphanumeric(name.substr(0, dot)) && name.substr(dot + 1) == "json";
}

base::Status extract_export_zip(const std::string& dir, const std::string& zip_path, std::FILE* out) {
  int code = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return base::fail(fmt::format("open {}: {}", zip_path, zip_message(code)));
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  base::Status status;
  for (zip_int64_t i = 0; i < count && status; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // The raw name is checked and used as stored, without character set conversion. A null name
    // becomes empty and fails the length check.
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const std::string name = raw ? raw : "";
    if (!is_valid_export_filename(name)) {
      status = base::fail(fmt::format("invalid filename in zip: {}", name));
      break;
    }
    fmt::print(out, " - extracting {}\n", name);
    status = extract_entry(archive, index, name, files::join(dir, name));
  }
  // Nothing was changed, so the archive is closed without writing. Files extracted before a
  // failure remain in `dir`.
  zip_discard(archive);
  return status;
}

namespace {

// Builds the archive at `part`; `zip_path` serves error messages alone.
base::Status write_zip(const std::string& dir, const std::string& part, const std::string& zip_path) {
  int code = 0;
  // `part` already exists as an empty file, hence ZIP_TRUNCATE, which disregards its current
  // contents.
  zip_t* archive = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return base::fail(fmt::format("failed to create zip file: {}", zip_message(code)));
  auto names = files::list_files(dir);
  base::Status status;
  if (!names) status = fail_with(fmt::format("failed to walk directory {}", dir), names.error());
  // `status` is tested first, so `names` is not dereferenced when listing failed.
  for (std::size_t i = 0; status && i < names->size(); ++i) status = add_file(archive, dir, (*names)[i]);
  if (!status) {
    zip_discard(archive);
    return status;
  }
  if (zip_close(archive) != 0) {
    auto message = fmt::format("failed to write zip file {}: {}", zip_path, zip_message(zip_get_error(archive)));
    // A failed zip_close leaves the handle allocated. The message is built beforehand because it
    // reads the error from that handle.
    zip_discard(archive);
    return base::fail(message);
  }
  return {};
}

}  // namespace

base::Status zip_export_files(const std::string& dir, const std::string& zip_path) {
  // The archive is written under a short name of our own beside the output
  // (libzip adds its own temporary file next to whatever it writes) and
  // takes the output's name only when complete: no partial output, and an
  // output name of any length.
  if (files::path_exists(zip_path)) {
    // The error's reason is taken from errno, which the existence check does not set to this
    // value.
    errno = EEXIST;
    return fail_with("failed to create zip file", files::system_error("open", zip_path));
  }
  auto part = files::create_sibling(zip_path, ".export-");
  if (!part) return fail_with("failed to create zip file", part.error());
  auto status = write_zip(dir, *part, zip_path);
  if (status) {
    // The output may have appeared since the first check, so the rename itself must also refuse to
    // replace it.
    if (auto moved = files::rename_no_replace(*part, zip_path); !moved) status = fail_with("failed to create zip file", moved.error());
  }
  // Covers a failed rename as well as a failed write; after success the file no longer bears this
  // name.
  if (!status) files::remove_quietly(*part);
  return status;
}

}  // namespace nuvrel::archive
