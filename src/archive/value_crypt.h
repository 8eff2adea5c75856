#pragma once

#include "archive/bytes.h"
#include "base/result.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdio>
#include <string>
#include <string_view>

/// Encrypted members of an operation's `data`: a member named "_x" holds one
/// encrypted value, a member named "__x" an object of encrypted values. An
/// encrypted value is base64 of the single-shot format whose plaintext is the
/// clear value's compact JSON. The same rules apply to the `data` string of a
/// "rewound" operation meta. Integers keep every digit through both ways.
namespace nuvrel::archive {

/// Opens one encrypted value; the empty string stays the empty string.
base::Result<boost::json::value> decrypt_encrypted_jsonized_value(const boost::json::value& value,
                                                                  ByteView key);

/// Seals one value (the empty string included) under a fresh nonce.
base::Result<std::string> encrypt_and_jsonize_value(const boost::json::value& value, ByteView key);

/// Decrypts the encrypted members in place. A failure prints a warning line
/// naming the member and the operation (`guid`, `name`) to `out` first.
base::Status decrypt_operation_data(boost::json::object& data, ByteView key, std::string_view guid,
                                    std::string_view name, std::FILE* out = stdout);

/// Encrypts the encrypted members in place.
base::Status encrypt_operation_data(boost::json::object& data, ByteView key);

/// Transforms the data of a rewound meta; any other meta comes back unchanged.
/// A transformed meta is rewritten compactly with sorted member names.
base::Result<std::string> decrypt_rewound_meta(std::string_view meta, ByteView key, std::FILE* out = stdout);
base::Result<std::string> encrypt_rewound_meta(std::string_view meta, ByteView key);

}  // namespace nuvrel::archive
