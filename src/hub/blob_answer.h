#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::hub {

/// A file as download_file hands it over.
struct DownloadedFile {
  std::string filename;
  std::string mime_type;
  std::string bytes;
};

/// Reads the file out of download_file's raw answer (the JSON-RPC envelope
/// as the tab sent it) without building a document: the envelope is checked
/// around the result text, the text is parsed as it is unescaped, and its
/// base64 is decoded as the parser meets it, straight into the bytes. An
/// attachment's answer is tens of megabytes, and every further copy of it
/// costs more in page faults than in copying.
///
/// Takes only a plain success: an answer with an error, an unusual shape
/// (several content items, repeated members, a member of another type) or
/// base64 outside the strict form gives nothing, and the caller reads it
/// the thorough way, which also names the fault. Whatever it does take, the
/// thorough way reads the same.
std::optional<DownloadedFile> read_downloaded_file(std::string_view raw);

}  // namespace nuvrel::hub
