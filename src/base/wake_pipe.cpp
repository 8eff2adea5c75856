#include "base/wake_pipe.h"

#include <utility>

// What every system shares; opening, closing, notifying and the reads
// themselves are in wake_pipe_posix.cpp and wake_pipe_windows.cpp.
namespace nuvrel::base {

WakePipe::WakePipe(WakePipe&& other) noexcept {
  std::swap(m_fds, other.m_fds);
  std::swap(m_event, other.m_event);
}

WakePipe& WakePipe::operator=(WakePipe&& other) noexcept {
  if (this != &other) {
    close_both();
    std::swap(m_fds, other.m_fds);
    std::swap(m_event, other.m_event);
  }
  return *this;
}

WakePipe::~WakePipe() { close_both(); }

}  // namespace nuvrel::base
