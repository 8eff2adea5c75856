#include "hub/sse_reader.h"

namespace nuvrel::hub {

void SseReader::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n' && m_after_cr) {
      m_after_cr = false;
      continue;
    }
    m_after_cr = c == '\r';
    if (c == '\r' || c == '\n') {
      line(m_line);
      m_line.clear();
      continue;
    }
    m_line += c;
  }
}

void SseReader::line(std::string_view text) {
  if (text.empty()) {
    dispatch();
    return;
  }
  if (text.front() == ':') return;
  const auto colon = text.find(':');
  const std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "event") {
    m_type = value;
  } else if (field == "data") {
    if (m_has_data) m_data += '\n';
    m_data += value;
    m_has_data = true;
  }
}

void SseReader::dispatch() {
  if (m_has_data) m_handler(SseEvent{m_type.empty() ? "message" : m_type, m_data});
  m_type.clear();
  m_data.clear();
  m_has_data = false;
}

}  // namespace nuvrel::hub
