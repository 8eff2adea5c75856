#include "base/wake_pipe.h"

#include <utility>

// What every system shares; opening, closing and the reads and writes
// themselves are in wake_pipe_posix.cpp and wake_pipe_windows.cpp.
namespace nuvrel::base {

WakePipe::WakePipe(WakePipe&& other) noexcept { std::swap(m_fds, other.m_fds); }

WakePipe& WakePipe::operator=(WakePipe&& other) noexcept {
  if (this != &other) {
    close_both();
    std::swap(m_fds, other.m_fds);
  }
  return *this;
}

WakePipe::~WakePipe() { close_both(); }

void WakePipe::notify(unsigned char byte) const noexcept {
  // Only a closed pipe refuses, and then nobody is left to wake.
  static_cast<void>(notify_wake_fd(m_fds[1], byte));
}

}  // namespace nuvrel::base
