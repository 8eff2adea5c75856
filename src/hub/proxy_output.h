#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace nuvrel::hub {

/// The stdio proxy's standard output: one message per line, whole, from
/// whichever of its threads (the relay of answers, the hub's notifications)
/// has one to write.
class ProxyOutput {
 public:
  explicit ProxyOutput(std::FILE* out) : m_out(out) {}

  /// Writes `message` and one line feed, flushed. The newline-delimited
  /// transport takes one line per message: whatever line ends the message
  /// already carries are replaced by that one, so no empty line ever reaches
  /// the client (which would read it as a broken message); an empty message
  /// writes nothing.
  void write_message(std::string_view message);

 private:
  std::mutex m_mutex;
  std::FILE* m_out;
};

}  // namespace nuvrel::hub
