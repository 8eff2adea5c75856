/*
 * Turns the marked members of a JSON object from sealed to clear values and back. A clear value is
 * serialised to JSON, encrypted and base64 encoded; opening it runs the same steps backwards. The
 * two operation functions pick members by the prefix of their names and replace the values in
 * place. The two meta functions unpack an object stored as a string inside the meta, run it
 * through the same operation functions and pack it again. Errors gain a prefix that names the
 * failed step.
 */
#include "archive/value_crypt.h"

#include "archive/crypto.h"
#include "archive/errors.h"
#include "base/format.h"
#include "base/json_read.h"
#include "base/json_writer.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <optional>

namespace nuvrel::archive {

namespace json = boost::json;

namespace {

bool is_map_member(std::string_view name) { return name.starts_with("__"); }
// A name with two underscores also starts with one, so the map case is excluded here: "_x" is a
// value, "__x" a map, and "x" is neither and stays untouched.
bool is_value_member(std::string_view name) { return name.starts_with("_") && !is_map_member(name); }

/// Parses `meta` and finds the object inside its rewound data string; the
/// meta document and that object, or nothing when the meta is not rewound.
struct Rewound {
  json::value meta;
  json::object data;
};

std::optional<Rewound> find_rewound(std::string_view meta) {
  auto parsed = base::json_read::parse(meta);
  // Text that does not parse counts as not rewound, so the callers hand it back as it was instead
  // of failing.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto* rewound = parsed->get_object().if_contains("rewound");
  if (!rewound || !rewound->is_object()) return std::nullopt;
  const auto* data = rewound->get_object().if_contains("data");
  if (!data || !data->is_string()) return std::nullopt;
  // The data member is a string that itself contains JSON text, hence the second parse.
  auto inner = base::json_read::parse(data->get_string());
  if (!inner || !inner->is_object()) return std::nullopt;
  return Rewound{std::move(*parsed), std::move(inner->get_object())};
}

std::string rewrite_rewound(Rewound& r) {
  // The object is serialised twice: once into text, and again as an escaped string within the
  // meta. The lookups find existing members, because find_rewound has checked both of them.
  r.meta.get_object()["rewound"].get_object()["data"] = base::to_json(r.data);
  return base::to_json(r.meta);
}

}  // namespace

base::Result<json::value> decrypt_encrypted_jsonized_value(const json::value& value, ByteView key) {
  if (!value.is_string()) {
    return base::fail(fmt::format("expecting string value for {}", base::format::value(value)));
  }
  const std::string_view text = value.get_string();
  // An empty string was never sealed, so it skips decoding and decryption, which would have no
  // nonce to work with.
  if (text.empty()) return json::value(json::string());
  auto sealed = base64_decode(text);
  if (!sealed) return fail_with("error base64 decoding operation value", sealed.error());
  auto plain = decrypt_symmetric(*sealed, key);
  if (!plain) return fail_with("error decrypting operation value", plain.error());
  if (plain->empty()) return json::value(json::string());
  auto parsed = base::json_read::parse(as_text(*plain));
  if (!parsed) {
    return fail_with(
        fmt::format("error decoding decrypted operation value (value={})", base::format::quote(as_text(*plain))),
        parsed.error());
  }
  return std::move(*parsed);
}

base::Result<std::string> encrypt_and_jsonize_value(const json::value& value, ByteView key) {
  // Serialising first keeps the JSON type: the number 5 is sealed as 5 and the string "5" with its
  // quotes. An empty string becomes two quote characters, so its plaintext is not empty.
  const std::string text = base::to_json(value);
  auto sealed = encrypt_symmetric(as_bytes(text), key);
  if (!sealed) return fail_with("error encrypting operation value", sealed.error());
  return base64_encode(*sealed);
}

base::Status decrypt_operation_data(json::object& data, ByteView key, std::string_view guid,
                                    std::string_view name, std::FILE* out) {
  for (auto& member : data) {
    const std::string_view outer = member.key();
    if (is_map_member(outer)) {
      if (!member.value().is_object()) return base::fail("expecting __ key to be a map");
      // The clear values are collected in a separate object, so a failure partway leaves this map
      // member entirely sealed.
      json::object clear;
      for (const auto& inner : member.value().get_object()) {
        auto value = decrypt_encrypted_jsonized_value(inner.value(), key);
        if (!value) {
          fmt::print(out, "warning: failed to decrypt {}[{}] in operation {} ({}): {}\n", outer,
                     std::string_view(inner.key()), guid, name, value.error().message);
          // Stops at the first failure. Members handled before this one already hold clear values,
          // so after an error data is a mixture and should not be used as either form.
          return std::unexpected(value.error());
        }
        clear[inner.key()] = std::move(*value);
      }
      member.value() = std::move(clear);
    } else if (is_value_member(outer)) {
      auto value = decrypt_encrypted_jsonized_value(member.value(), key);
      if (!value) {
        fmt::print(out, "warning: failed to decrypt {} in operation {} ({}): {}\n", outer, guid, name,
                   value.error().message);
        return std::unexpected(value.error());
      }
      // Only the value is replaced, never the key, so the loop over data stays valid.
      member.value() = std::move(*value);
    }
  }
  return {};
}

base::Status encrypt_operation_data(json::object& data, ByteView key) {
  for (auto& member : data) {
    const std::string_view outer = member.key();
    if (is_map_member(outer)) {
      // Members handled before an error are already sealed here, just as decryption leaves earlier
      // ones clear.
      if (!member.value().is_object()) return base::fail("expecting __ key to be a map");
      json::object sealed;
      for (const auto& inner : member.value().get_object()) {
        auto value = encrypt_and_jsonize_value(inner.value(), key);
        if (!value) return std::unexpected(value.error());
        sealed[inner.key()] = *value;
      }
      member.value() = std::move(sealed);
    } else if (is_value_member(outer)) {
      auto value = encrypt_and_jsonize_value(member.value(), key);
      if (!value) return std::unexpected(value.error());
      member.value() = *value;
    }
  }
  return {};
}

base::Result<std::string> decrypt_rewound_meta(std::string_view meta, ByteView key, std::FILE* out) {
  auto rewound = find_rewound(meta);
  // The original text is returned rather than a new serialisation, so spacing and member order
  // survive.
  if (!rewound) return std::string(meta);
  // A meta has no guid or name of its own, so a warning reads "failed to decrypt _x in operation
  // (rewound meta) ()". The work is done on a parsed copy, and an error leaves the caller's text
  // as it was.
  if (auto ok = decrypt_operation_data(rewound->data, key, "(rewound meta)", "", out); !ok) {
    return fail_with("error decrypting rewound data", ok.error());
  }
  return rewrite_rewound(*rewound);
}

base::Result<std::string> encrypt_rewound_meta(std::string_view meta, ByteView key) {
  auto rewound = find_rewound(meta);
  if (!rewound) return std::string(meta);
  if (auto ok = encrypt_operation_data(rewound->data, key); !ok) {
    return fail_with("error encrypting rewound data", ok.error());
  }
  return rewrite_rewound(*rewound);
}

}  // namespace nuvrel::archive
