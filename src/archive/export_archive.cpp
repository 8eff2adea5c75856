/*
 * Decrypts or encrypts a zipped export by unpacking it into a temporary directory, rewriting its
 * members there and zipping the result. Both directions share the same first and last steps, so
 * they differ only in where the workspace key comes from and which way blobs and operations are
 * converted. Decryption recovers the key from meta.json with the password, while encryption makes
 * a random one and stores its wrapped form in meta.json. Every step returns an error instead of
 * throwing, and the first error ends the run before the output zip is created.
 */
#include "archive/export_archive.h"

#include "archive/blob_walk.h"
#include "archive/crypto.h"
#include "archive/errors.h"
#include "archive/export_records.h"
#include "archive/export_zip.h"
#include "base/files.h"
#include "archive/value_crypt.h"

#include <fmt/format.h>

namespace nuvrel::archive {

namespace files = base::files;

namespace {

constexpr std::string_view k_supported_version = "1";

// Called twice per run: first before any work, then just before zipping, because another process
// may have created the path in between.
base::Status refuse_existing(const std::string& out_path) {
  if (files::path_exists(out_path)) return base::fail(fmt::format("a file or directory already exists in {}", out_path));
  return {};
}

/// Steps shared by both directions up to the extracted input.
base::Result<files::TempDir> extract_input(const std::string& in_path, const std::string& out_path,
                                    std::string_view verb, std::FILE* out) {
  // This check precedes both the temporary directory and the first progress line, so a refused run
  // prints nothing and leaves nothing to remove.
  if (auto ok = refuse_existing(out_path); !ok) return std::unexpected(ok.error());
  auto dir = files::TempDir::create("exportcli", out);
  if (!dir) return std::unexpected(dir.error());
  fmt::print(out, "{} export {} -> {}\n", verb, in_path, out_path);
  fmt::print(out, " - using temporary directory: {}\n", dir->path());
  if (auto ok = extract_export_zip(dir->path(), in_path, out); !ok) return fail_with("could not extract zip", ok.error());
  // Ownership of the directory passes to the caller, whose local variable keeps the extracted
  // files alive until its run returns.
  return dir;
}

base::Result<ExportMetaJson> read_meta(const std::string& dir) {
  auto text = files::read_file(files::join(dir, "meta.json"));
  if (!text) return std::unexpected(text.error());
  auto meta = parse_export_meta(*text);
  if (!meta) return std::unexpected(meta.error());
  // The comparison is on exact text, so "1.0" or "01" would be refused as well as "2".
  if (meta->version != k_supported_version) {
    return base::fail(fmt::format("this export version ({}) is not supported", meta->version));
  }
  return meta;
}

base::Result<std::vector<ExportOperationJsonV1>> read_operations(const std::string& dir) {
  auto text = files::read_file(files::join(dir, "operations.json"));
  if (!text) return std::unexpected(text.error());
  return parse_export_operations(*text);
}

base::Status write_member(const std::string& dir, std::string_view name, const std::string& json) {
  if (auto ok = files::write_private_file(files::join(dir, name), json); !ok) {
    return fail_with(fmt::format("error writing {}", name), ok.error());
  }
  return {};
}

base::Status write_output(const std::string& dir, const std::string& out_path, std::FILE* out) {
  fmt::print(out, " - creating zip file {}\n", out_path);
  if (auto ok = refuse_existing(out_path); !ok) return ok;
  if (auto ok = zip_export_files(dir, out_path); !ok) return fail_with("error creating output zip file", ok.error());
  return {};
}

// Members are changed in memory and the file is written once at the end, so an error in any
// operation leaves the extracted operations.json as it was.
base::Status decrypt_operations(const std::string& dir, ByteView key, std::FILE* out) {
  fmt::print(out, " - decrypting operations.json\n");
  auto operations = read_operations(dir);
  if (!operations) return std::unexpected(operations.error());
  for (auto& op : *operations) {
    if (op.data) {
      if (auto ok = decrypt_operation_data(*op.data, key, op.guid, op.name, out); !ok) return ok;
    }
    // An empty meta string is not JSON and is passed over; any other text is replaced by whatever
    // the call returns.
    if (!op.meta.empty()) {
      auto meta = decrypt_rewound_meta(op.meta, key, out);
      if (!meta) return std::unexpected(meta.error());
      op.meta = std::move(*meta);
    }
  }
  return write_member(dir, "operations.json", export_operations_to_json(*operations));
}

base::Status encrypt_operations(const std::string& dir, ByteView key, std::FILE* out) {
  fmt::print(out, " - encrypting operations.json\n");
  auto operations = read_operations(dir);
  if (!operations) return std::unexpected(operations.error());
  for (auto& op : *operations) {
    if (op.data) {
      if (auto ok = encrypt_operation_data(*op.data, key); !ok) return ok;
    }
    if (!op.meta.empty()) {
      auto meta = encrypt_rewound_meta(op.meta, key);
      if (!meta) return std::unexpected(meta.error());
      op.meta = std::move(*meta);
    }
  }
  return write_member(dir, "operations.json", export_operations_to_json(*operations));
}

}  // namespace

base::Status decrypt_export(const std::string& in_path, const std::string& out_path, std::string_view password,
                            std::FILE* out) {
  auto dir = extract_input(in_path, out_path, "Decrypting", out);
  if (!dir) return std::unexpected(dir.error());
  auto meta = read_meta(dir->path());
  if (!meta) return std::unexpected(meta.error());
  // Getting the key comes before any member is touched, so a wrong password ends the run early.
  auto key = get_workspace_key_bytes_from_export_key(meta->key, password);
  if (!key) return std::unexpected(key.error());
  print_fingerprint(*key, out);

  if (auto ok = walk_blobs_in_dir(dir->path(), BlobMode::decrypt, *key, out); !ok) return ok;
  if (auto ok = decrypt_operations(dir->path(), *key, out); !ok) return ok;

  fmt::print(out, " - updating meta.json\n");
  // Starting from a default record drops the wrapped key, salt and cost factor together; only the
  // author is carried over.
  ExportKeyJsonV1 cleared;
  cleared.author = meta->key.author;
  meta->key = std::move(cleared);
  if (auto ok = write_member(dir->path(), "meta.json", export_meta_to_json(*meta)); !ok) return ok;
  return write_output(dir->path(), out_path, out);
}

base::Status encrypt_export(const std::string& in_path, const std::string& out_path, std::string_view password,
                            std::FILE* out) {
  auto dir = extract_input(in_path, out_path, "Encrypting", out);
  if (!dir) return std::unexpected(dir.error());
  fmt::print(out, " - updating meta.json\n");
  auto meta = read_meta(dir->path());
  if (!meta) return std::unexpected(meta.error());
  // Either sign is enough to refuse, so an archive that carries a wrapped key but lacks the flag
  // is not encrypted a second time.
  if (meta->key.is_encrypted || !meta->key.enc_workspace_key_b64.empty()) {
    return base::fail("the export data is already encrypted");
  }
  auto key = generate_random_bytes(k_key_size);
  if (!key) return std::unexpected(key.error());
  // The fingerprint is printed before the password is examined, so it also appears when the
  // password is then rejected as too short.
  print_fingerprint(*key, out);
  auto record = create_export_key(*key, meta->key.author, password);
  if (!record) return std::unexpected(record.error());
  meta->key = std::move(*record);
  if (auto ok = write_member(dir->path(), "meta.json", export_meta_to_json(*meta)); !ok) return ok;

  if (auto ok = walk_blobs_in_dir(dir->path(), BlobMode::encrypt, *key, out); !ok) return ok;
  if (auto ok = encrypt_operations(dir->path(), *key, out); !ok) return ok;
  return write_output(dir->path(), out_path, out);
}

}  // namespace nuvrel::archive
