#include "hub/blob_answer.h"

#include "base/base64.h"
#include "base/json_read.h"
#include "base/platform.h"

#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
/// whose text goes to `inner` as it is unescaped.
struct EnvelopeHandler : ShapeHandler<EnvelopeHandler> {
  enum Frame { top, result, content, item };
  static constexpr unsigned jsonrpc = 1, error = 2, result_member = 4, is_error = 8, content_member = 16, type = 32,
                            text = 64;

  explicit EnvelopeHandler(json::basic_parser<BlobHandler>& blob) : inner(blob) {}

  json::basic_parser<BlobHandler>& inner;
  unsigned seen = 0;
  std::size_t items = 0;
  bool text_ended = false;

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
    if (frame == item) return text_ended;
    return true;
  }
  bool string_text(string_view s, bool last) {
    if (frames.back() != item || key != "text") return true;
    error_code ec;
    const std::size_t used = inner.write_some(!last, s.data(), s.size(), ec);
    if (ec || used != s.size()) return false;
    text_ended = last;
    return true;
  }
  bool integer(std::optional<std::int64_t>) { return true; }
};

/// Feeds `raw` to the envelope's parser a slice at a time, so that every
/// piece of it passes through both parsers and the decoder while it is
/// still in the cache.
bool parse_in_slices(json::basic_parser<EnvelopeHandler>& parser, std::string_view raw) {
  constexpr std::size_t k_slice = 256 * 1024;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(k_slice, raw.size() - at);
    const bool more = at + n < raw.size();
    error_code ec;
    const std::size_t used = parser.write_some(more, raw.data() + at, n, ec);
    if (ec || used != n) return false;
    at += n;
  } while (at < raw.size());
  return parser.done();
}

}  // namespace

std::optional<DownloadedFile> read_downloaded_file(std::string_view raw) {
  DownloadedFile file;
  bool ok = false;
  // The base64 inside the answer is shorter than the answer: room for
  // three bytes per four of it is enough. Pages never written are never
  // backed by memory.
  const std::size_t room = raw.size() / 4 * 3 + 3;
  file.bytes.resize_and_overwrite(room, [&](char* out, std::size_t) -> std::size_t {
    base::platform::advise_huge_pages(out, room);
    json::basic_parser<BlobHandler> blob(reader_options(), out);
    json::basic_parser<EnvelopeHandler> envelope(reader_options(), blob);
    if (!parse_in_slices(envelope, raw) || !blob.done()) return 0;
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
