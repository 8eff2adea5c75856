/*
 * Stores the workspace key of an export in a password-wrapped record and gets it back.
 * create_export_key derives a master key from the password and a new salt and encrypts the
 * workspace key with it; get_workspace_key_bytes_from_export_key repeats the derivation from the
 * stored salt and cost factor and decrypts. Block size and parallelism are not stored, so both
 * directions rely on the same constants, and changing those would make existing records
 * unreadable.
 */
#include "archive/export_key.h"

#include "archive/crypto.h"
#include "archive/errors.h"
#include "archive/record_reader.h"

#include <boost/json/object.hpp>

namespace nuvrel::archive {

base::Result<ExportKeyJsonV1> read_export_key(const boost::json::object& object, std::string_view what) {
  ExportKeyJsonV1 key;
  RecordReader r(object, what);
  r.get("author", key.author);
  r.get("enc_workspace_key_b64", key.enc_workspace_key_b64);
  r.get("kdf_salt", key.kdf_salt);
  r.get("kdf_cost_factor", key.kdf_cost_factor);
  r.get("is_encrypted", key.is_encrypted);
  // The result of the reads above is collected in the reader, so `key` may be handed out only
  // after this check.
  if (auto ok = r.status(); !ok) return std::unexpected(ok.error());
  return key;
}

void write_json(base::JsonWriter& w, const ExportKeyJsonV1& key) {
  w.begin_object();
  w.key("author").string(key.author);
  w.key("enc_workspace_key_b64").string(key.enc_workspace_key_b64);
  w.key("kdf_salt").string(key.kdf_salt);
  w.key("kdf_cost_factor").integer(key.kdf_cost_factor);
  w.key("is_encrypted").boolean(key.is_encrypted);
  w.end_object();
}

base::Result<ExportKeyJsonV1> create_export_key(ByteView workspace_key, std::string_view author,
                                                std::string_view password) {
  auto salt = create_salt(k_salt_size);
  if (!salt) return fail_with("failed to generate salt", salt.error());
  auto master = derive_master_key_from_password_scrypt(password, *salt, k_kdf_cost_factor,
                                                       k_kdf_block_size, k_kdf_parallelism);
  if (!master) return fail_with("failed to generate key", master.error());
  auto wrapped = encrypt_symmetric(workspace_key, *master);
  if (!wrapped) return fail_with("failed to encrypt", wrapped.error());
  return ExportKeyJsonV1{
      .author = std::string(author),
      .enc_workspace_key_b64 = base64_encode(*wrapped),
      .kdf_salt = base64_encode(*salt),
      .kdf_cost_factor = k_kdf_cost_factor,
      .is_encrypted = true,
  };
}

base::Result<Bytes> get_workspace_key_bytes_from_export_key(const ExportKeyJsonV1& key,
                                                            std::string_view password) {
  // A cleared record, as decrypt_export writes it, stops here before the costly derivation.
  if (!key.is_encrypted) return base::fail("not encrypted");
  auto salt = base64_decode(key.kdf_salt);
  if (!salt) return fail_with("failed to get salt", salt.error());
  // Uses the cost factor from the record, not k_kdf_cost_factor, so a record written with another
  // factor can still be opened.
  auto master = derive_master_key_from_password_scrypt(password, *salt, key.kdf_cost_factor,
                                                       k_kdf_block_size, k_kdf_parallelism);
  if (!master) return fail_with("failed to generate key", master.error());
  auto wrapped = base64_decode(key.enc_workspace_key_b64);
  if (!wrapped) return fail_with("failed to decode key", wrapped.error());
  auto workspace_key = decrypt_symmetric(*wrapped, *master);
  // A wrong password yields a wrong master key, and the unwrapping then fails. Damaged key data
  // that still decodes as base64 gives the same message.
  if (!workspace_key) return base::fail("invalid password");
  return std::move(*workspace_key);
}

}  // namespace nuvrel::archive
