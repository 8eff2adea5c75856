#pragma once

#include "archive/bytes.h"
#include "base/json_writer.h"
#include "base/result.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

/// The key block of an archive's meta.json: the workspace key wrapped under a
/// key derived from the user's password.
namespace nuvrel::archive {

struct ExportKeyJsonV1 {
  std::string author;
  std::string enc_workspace_key_b64;  ///< single-shot ciphertext of the key, base64
  std::string kdf_salt;               ///< base64
  std::int64_t kdf_cost_factor = 0;   ///< scrypt N itself
  bool is_encrypted = false;
};

/// Reads the record leniently; `what` names it in errors.
base::Result<ExportKeyJsonV1> read_export_key(const boost::json::object& object, std::string_view what);

/// Writes every member, in declared order.
void write_json(base::JsonWriter& w, const ExportKeyJsonV1& key);

/// Wraps the workspace key under a fresh salt and the password's scrypt key.
base::Result<ExportKeyJsonV1> create_export_key(ByteView workspace_key, std::string_view author,
                                                std::string_view password);

/// Unwraps the workspace key; N comes from the record, r and p from us. A
/// wrong password and a damaged wrapped key both read "invalid password".
base::Result<Bytes> get_workspace_key_bytes_from_export_key(const ExportKeyJsonV1& key,
                                                            std::string_view password);

}  // namespace nuvrel::archive
