#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nuvrel::hub {

/// One server-sent event: its type ("message" when the stream names none)
/// and its data lines joined by line feeds.
struct SseEvent {
  std::string type;
  std::string data;
};

/// Cuts a stream of server-sent events into events as its bytes arrive, in
/// pieces of any size: lines end at CR LF, LF or CR; a line starting with a
/// colon is a comment; an empty line ends an event, which is handed over
/// when it has data. Fields other than event and data are ignored.
class SseReader {
 public:
  using Handler = std::function<void(const SseEvent&)>;
  explicit SseReader(Handler handler) : m_handler(std::move(handler)) {}

  void feed(std::string_view bytes);

 private:
  void line(std::string_view text);
  void dispatch();

  Handler m_handler;
  std::string m_line;
  /// The last byte fed was a CR, so an LF right after it ends nothing.
  bool m_after_cr = false;
  std::string m_type;
  std::string m_data;
  bool m_has_data = false;
};

}  // namespace nuvrel::hub
