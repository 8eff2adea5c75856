#include "hub/blob_answer.h"

#include "base/base64.h"
#include "base/json_read.h"
#include "base/platform.h"
#include "protocol/raw_json.h"

#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace nuvrel::hub {

namespace {

namespace json = boost::json;
using json::error_code;
using json::string_view;

/// What a value's first event says it is.
enum class Kind : unsigned char { object, array, string, number, boolean_true, boolean_false, null };

bool is_container(Kind k) { return k == Kind::object || k == Kind::array; }

json::parse_options reader_options() {
  json::parse_options options;
  options.max_depth = base::json_read::k_max_depth;
  return options;
}

/// The parse events of a document whose shape the derived class checks in
/// `begin_value`: keys are gathered whole, every value announces itself
/// once, and members nobody asked for are skipped, however deep.
template <class Derived>
struct ShapeHandler {
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();

  /// Open containers the derived class follows (its own frame numbers);
  /// containers being skipped are only counted.
  std::vector<int> frames;
  std::size_t skipping = 0;
  std::string key;
  bool key_done = false;
  bool in_string = false;

  Derived& self() { return static_cast<Derived&>(*this); }

  bool value(Kind kind) {
    if (skipping > 0) {
      if (is_container(kind)) ++skipping;
      return true;
    }
    return self().begin_value(kind);
  }
  bool close() {
    if (skipping > 0) {
      --skipping;
      return true;
    }
    const int frame = frames.back();
    frames.pop_back();
    return self().end_frame(frame);
  }
  bool string_part(string_view s, bool last) {
    if (!in_string && !value(Kind::string)) return false;
    in_string = !last;
    return skipping > 0 || self().string_text(s, last);
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return value(Kind::object); }
  bool on_object_end(std::size_t, error_code&) { return close(); }
  bool on_array_begin(error_code&) { return value(Kind::array); }
  bool on_array_end(std::size_t, error_code&) { return close(); }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    if (key_done) key.clear();
    key_done = false;
    key.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t n, error_code& ec) {
    on_key_part(s, n, ec);
    key_done = true;
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) { return string_part(s, false); }
  bool on_string(string_view s, std::size_t, error_code&) { return string_part(s, true); }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t i, string_view, error_code&) { return value(Kind::number) && self().integer(i); }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return value(Kind::number) && self().integer(std::nullopt); }
  bool on_double(double d, string_view, error_code&) {
    // A number no double holds is refused by the thorough reader.
    return std::isfinite(d) && value(Kind::number) && self().integer(std::nullopt);
  }
  bool on_bool(bool b, error_code&) { return value(b ? Kind::boolean_true : Kind::boolean_false); }
  bool on_null(error_code&) { return value(Kind::null); }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  /// Follows a container as `frame`, or skips it.
  bool enter(Kind kind, int frame) {
    if (is_container(kind)) frames.push_back(frame);
    return true;
  }
  bool skip(Kind kind) {
    if (is_container(kind)) ++skipping;
    return true;
  }
  /// Marks `bit` as seen in `seen`; false when it was seen before.
  static bool first(unsigned& seen, unsigned bit) {
    if (seen & bit) return false;
    seen |= bit;
    return true;
  }
};

/// The download_file result text: {"filename", "mime_type", "blob_guid",
/// "size", "data_base64"}, the base64 decoded as it arrives.
struct BlobHandler : ShapeHandler<BlobHandler> {
  enum Frame { blob };
  static constexpr unsigned filename = 1, mime_type = 2, blob_guid = 4, size = 8, data = 16;

  explicit BlobHandler(char* out) : decoder(out) {}

  base::Base64Stream decoder;
  std::string filename_text;
  std::string mime_type_text;
  unsigned seen = 0;
  /// The member whose string is arriving.
  unsigned current = 0;

  bool begin_value(Kind kind) {
    if (frames.empty()) return kind == Kind::object && enter(kind, blob);
    // Any other member is skipped: the reader ignores unknown keys.
    const unsigned member = key == "filename"      ? filename
                            : key == "mime_type"   ? mime_type
                            : key == "blob_guid"   ? blob_guid
                            : key == "size"        ? size
                            : key == "data_base64" ? data
                                                   : 0;
    current = member;
    if (member == 0) return skip(kind);
    if (!first(seen, member)) return false;
    if (member == size) return kind == Kind::number || kind == Kind::null;
    if (member == data) return kind == Kind::string;
    return kind == Kind::string || kind == Kind::null;
  }
  bool end_frame(int) { return (seen & data) != 0; }
  bool string_text(string_view s, bool) {
    if (current == data) return decoder.feed({s.data(), s.size()});
    if (current == filename) filename_text.append(s.data(), s.size());
    if (current == mime_type) mime_type_text.append(s.data(), s.size());
    return true;
  }
  bool integer(std::optional<std::int64_t> i) { return current != size || i.has_value(); }
};

/// The JSON-RPC envelope around a tool result of one text content item,
/// read with an empty string standing in for the item's text.
struct EnvelopeHandler : ShapeHandler<EnvelopeHandler> {
  enum Frame { top, result, content, item };
  static constexpr unsigned jsonrpc = 1, error = 2, result_member = 4, is_error = 8, content_member = 16, type = 32,
                            text = 64;

  unsigned seen = 0;
  std::size_t items = 0;

  bool begin_value(Kind kind) {
    if (frames.empty()) return kind == Kind::object && enter(kind, top);
    switch (frames.back()) {
      case top:
        if (key == "result") return first(seen, result_member) && kind == Kind::object && enter(kind, result);
        // An error, even beside a result, makes the answer a failure.
        if (key == "error") return first(seen, error) && kind == Kind::null;
        if (key == "jsonrpc") return first(seen, jsonrpc) && (kind == Kind::string || kind == Kind::null);
        return skip(kind);
      case result:
        if (key == "content") return first(seen, content_member) && kind == Kind::array && enter(kind, content);
        if (key == "isError") return first(seen, is_error) && (kind == Kind::boolean_false || kind == Kind::null);
        return skip(kind);
      case content:
        return items++ == 0 && kind == Kind::object && enter(kind, item);
      default:
        if (key == "text") return first(seen, text) && kind == Kind::string;
        if (key == "type") return first(seen, type) && (kind == Kind::string || kind == Kind::null);
        return skip(kind);
    }
  }
  bool end_frame(int frame) {
    if (frame == top) return (seen & result_member) != 0;
    if (frame == result) return (seen & content_member) != 0;
    if (frame == item) return (seen & text) != 0;
    return true;
  }
  /// Only the stand-in may be the text.
  bool string_text(string_view s, bool) { return frames.back() != item || key != "text" || s.empty(); }
  bool integer(std::optional<std::int64_t>) { return true; }
};

template <class Handler>
bool feed(json::basic_parser<Handler>& parser, std::string_view piece, bool more) {
  error_code ec;
  // The parser reads its input pointer even for no input.
  const char* data = piece.empty() ? "" : piece.data();
  const std::size_t used = parser.write_some(more, data, piece.size(), ec);
  return !ec && used == piece.size();
}

/// Where the literal of the first content item's text lies in `raw`,
/// quotes included; found as a reader of valid JSON finds it, which the
/// envelope's own check then confirms.
std::optional<std::string_view> text_literal(std::string_view raw) {
  namespace rj = protocol::raw_json;
  const auto result = rj::member(raw, "result");
  if (!result || !result->starts_with('{')) return std::nullopt;
  const auto content = rj::member(*result, "content");
  if (!content || !content->starts_with('[')) return std::nullopt;
  const auto first_item = content->find_first_not_of(" \t\r\n", 1);
  if (first_item == std::string_view::npos || (*content)[first_item] != '{') return std::nullopt;
  const auto text = rj::member(content->substr(first_item), "text");
  if (!text || text->size() < 2 || !text->starts_with('"') || !text->ends_with('"')) return std::nullopt;
  return text;
}

/// Whether `raw`, with `literal` (a view into it) swapped for an empty
/// string, is an envelope of the one shape taken. The swap keeps the long
/// text out of the JSON parser, whose handling of a string with escapes
/// goes a character at a time; the text is checked on its own.
bool envelope_fits(std::string_view raw, std::string_view literal) {
  const auto begin = static_cast<std::size_t>(literal.data() - raw.data());
  json::basic_parser<EnvelopeHandler> parser(reader_options());
  return feed(parser, raw.substr(0, begin), true) && feed(parser, R"("")", true) &&
         feed(parser, raw.substr(begin + literal.size()), false) && parser.done();
}

/// Whether the 8 bytes of `v` hold a quote, a backslash, a control
/// character or a byte of a multi-byte UTF-8 sequence.
bool has_special_byte(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  return ((v - 0x20 * ones) | has_zero(v ^ (0x22 * ones)) | has_zero(v ^ (0x5c * ones)) | v) & highs;
}

/// The length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const auto tail = [&](std::size_t k) { return (at(k) & 0xc0) == 0x80; };
  const unsigned c = at(0);
  const unsigned d = at(1);
  if (c >= 0xc2 && c <= 0xdf) return tail(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const bool second = c == 0xe0 ? d >= 0xa0 && d <= 0xbf : c == 0xed ? d >= 0x80 && d <= 0x9f : tail(1);
    return second && tail(2) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const bool second = c == 0xf0 ? d >= 0x90 && d <= 0xbf : c == 0xf4 ? d >= 0x80 && d <= 0x8f : tail(1);
    return second && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

/// The code point of the four hex digits at s[i], or -1.
long hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    v = v * 16 + digit;
  }
  return v;
}

/// Unescapes the body of a JSON string literal (its quotes left out),
/// handing `emit` runs of plain text (views of `body`, cut into slices
/// that stay in the cache) and each escape decoded. False where the body
/// is no valid JSON string, and for surrogate escapes, left to the
/// thorough reader.
template <class Emit>
bool unescape(std::string_view body, Emit&& emit) {
  constexpr std::size_t k_slice = 256 * 1024;
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < body.size()) {
    if (i - run >= k_slice) {
      if (!emit(body.substr(run, i - run))) return false;
      run = i;
    }
    if (i + 8 <= body.size()) {
      std::uint64_t v;
      std::memcpy(&v, body.data() + i, 8);
      if (!has_special_byte(v)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(body[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(body, i);
      if (n == 0) return false;
      i += n;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= body.size()) return false;  // a quote, a control character, a cut escape
    if (i > run && !emit(body.substr(run, i - run))) return false;
    char decoded[3];
    std::size_t n = 1;
    std::size_t length = 2;
    switch (body[i + 1]) {
      case '"': decoded[0] = '"'; break;
      case '\\': decoded[0] = '\\'; break;
      case '/': decoded[0] = '/'; break;
      case 'b': decoded[0] = '\b'; break;
      case 'f': decoded[0] = '\f'; break;
      case 'n': decoded[0] = '\n'; break;
      case 'r': decoded[0] = '\r'; break;
      case 't': decoded[0] = '\t'; break;
      case 'u': {
        const long cp = hex4(body, i + 2);
        if (cp < 0 || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        length = 6;
        if (cp < 0x80) {
          decoded[0] = static_cast<char>(cp);
        } else if (cp < 0x800) {
          decoded[0] = static_cast<char>(0xc0 | cp >> 6);
          decoded[1] = static_cast<char>(0x80 | (cp & 0x3f));
          n = 2;
        } else {
          decoded[0] = static_cast<char>(0xe0 | cp >> 12);
          decoded[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
          decoded[2] = static_cast<char>(0x80 | (cp & 0x3f));
          n = 3;
        }
        break;
      }
      default: return false;
    }
    if (!emit(std::string_view(decoded, n))) return false;
    i += length;
    run = i;
  }
  return run == i || emit(body.substr(run, i - run));
}

}  // namespace

std::optional<DownloadedFile> read_downloaded_file(std::string_view raw) {
  const auto literal = text_literal(raw);
  if (!literal || !envelope_fits(raw, *literal)) return std::nullopt;
  const std::string_view text = literal->substr(1, literal->size() - 2);
  DownloadedFile file;
  bool ok = false;
  // The base64 inside the text is shorter than the text: room for three
  // bytes per four of it is enough. Pages never written are never backed
  // by memory.
  const std::size_t room = text.size() / 4 * 3 + 3;
  file.bytes.resize_and_overwrite(room, [&](char* out, std::size_t) -> std::size_t {
    base::platform::advise_huge_pages(out, room);
    json::basic_parser<BlobHandler> blob(reader_options(), out);
    const auto to_blob = [&](std::string_view piece) { return feed(blob, piece, true); };
    if (!unescape(text, to_blob) || !feed(blob, {}, false) || !blob.done()) return 0;
    const std::ptrdiff_t written = blob.handler().decoder.finish();
    if (written < 0) return 0;
    ok = true;
    file.filename = std::move(blob.handler().filename_text);
    file.mime_type = std::move(blob.handler().mime_type_text);
    return static_cast<std::size_t>(written);
  });
  if (!ok) return std::nullopt;
  return file;
}

}  // namespace nuvrel::hub
