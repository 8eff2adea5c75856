/*
 * Writes and reads small ZIP archives for tests, and redirects the temporary location for a scope.
 * write_zip() builds the bytes itself, while read_zip() goes through libzip. ScratchDir changes an
 * environment variable of the whole process, so nested scopes must end in reverse order.
 */
#include "support/zip_files.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace nuvrel::testing {

namespace fs = std::filesystem;

namespace {

// Bitwise CRC-32 as ZIP stores it. The subtraction yields an all-ones mask when the low bit is set
// and zero otherwise, so the polynomial is applied without a branch. Empty content gives 0.
std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// ZIP numbers are little-endian whatever the host: 0x04034b50 comes out as the bytes 50 4b 03 04.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

/// The fields that the local and the central header share.
void put_common(std::string& out, const std::string& name, const std::string& content) {
  put16(out, 20);       // version needed
  put16(out, 0);        // flags
  put16(out, 0);        // stored
  put16(out, 0);        // time 00:00:00
  put16(out, 0x21);     // date 1980-01-01
  put32(out, crc32(content));
  put32(out, static_cast<std::uint32_t>(content.size()));
  put32(out, static_cast<std::uint32_t>(content.size()));
  put16(out, static_cast<unsigned>(name.size()));
  put16(out, 0);        // extra length
}

}  // namespace

void write_zip(const std::string& path, const ZipEntries& entries) {
  // Written by hand rather than with libzip, which refuses duplicate names.
  std::string body, central;
  for (const auto& [name, content] : entries) {
    // Taken before the local header is appended, because the central entry must point at that
    // header's start. A first entry "a" holding "hi" takes 30 + 1 + 2 bytes, so the second one's
    // offset is 33.
    const auto offset = static_cast<std::uint32_t>(body.size());
    put32(body, 0x04034b50);
    put_common(body, name, content);
    body += name;
    body += content;
    put32(central, 0x02014b50);
    put16(central, 20);  // version made by
    put_common(central, name, content);
    put16(central, 0);   // comment length
    put16(central, 0);   // disk
    put16(central, 0);   // internal attributes
    put32(central, 0);   // external attributes
    put32(central, offset);
    central += name;
  }
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<unsigned>(entries.size()));
  put16(end, static_cast<unsigned>(entries.size()));
  put32(end, static_cast<std::uint32_t>(central.size()));
  // The central directory directly follows the entries, so its offset equals the size of the body.
  put32(end, static_cast<std::uint32_t>(body.size()));
  put16(end, 0);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << body << central << end;
  if (!file) throw std::runtime_error("cannot write " + path);
}

ZipEntries read_zip(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) throw std::runtime_error("cannot open " + path);
  ZipEntries out;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive, index, 0, &st);
    std::string content(st.size, '\0');
    zip_file_t* f = zip_fopen_index(archive, index, 0);
    // A short read counts as a failure too, so returned content always has the size the archive
    // states.
    if (f == nullptr || zip_fread(f, content.data(), content.size()) != static_cast<zip_int64_t>(st.size)) {
      throw std::runtime_error("cannot read entry " + std::string(st.name));
    }
    zip_fclose(f);
    out.emplace_back(st.name, std::move(content));
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return out;
}

namespace {

// The variable that names the system's temporary location.
#ifdef _WIN32
constexpr const char* k_tmp_variable = "TMP";
void set_env(const char* name, const std::string& value) { ::_putenv_s(name, value.c_str()); }
// On Windows an empty value removes the variable.
void unset_env(const char* name) { ::_putenv_s(name, ""); }
#else
constexpr const char* k_tmp_variable = "TMPDIR";
void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
void unset_env(const char* name) { ::unsetenv(name); }
#endif

}  // namespace

// The member directory already exists when this body runs, so it lies under the original temporary
// location and only later files go to the new one.
ScratchDir::ScratchDir() {
  m_tmp = m_dir / "tmp";
  fs::create_directory(m_tmp);
  if (const char* saved = std::getenv(k_tmp_variable)) {
    // The flag tells a variable that was unset from one that was set but empty.
    m_had_tmpdir = true;
    m_saved_tmpdir = saved;
  }
  set_env(k_tmp_variable, m_tmp);
}

// The variable is restored before the members are destroyed, so it no longer names the directory
// when that is removed.
ScratchDir::~ScratchDir() {
  if (m_had_tmpdir) set_env(k_tmp_variable, m_saved_tmpdir);
  else unset_env(k_tmp_variable);
}

std::vector<std::string> ScratchDir::tmp_entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(m_tmp)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace nuvrel::testing
