/*
 * Trims line ends before taking the lock, then writes text, line feed and flush under it, so
 * threads' lines never interleave.
 */
#include "hub/proxy_output.h"

namespace nuvrel::hub {

void ProxyOutput::write_message(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  if (message.empty()) return;
  std::lock_guard lock(m_mutex);
  std::fwrite(message.data(), 1, message.size(), m_out);
  std::fputc('\n', m_out);
  std::fflush(m_out);
}

}  // namespace nuvrel::hub
