#pragma once

#include "base/result.h"

namespace nuvrel::base {

/// Writes `byte` to the write end of a wake-up pipe. Safe in a signal
/// handler. A full pipe already holds a wake-up for its reader, so it counts
/// as written; an interrupted write is retried. Returns false only when the
/// descriptor is no pipe that can be written (closed, or never opened).
bool notify_wake_fd(int fd, unsigned char byte) noexcept;

/// A pipe whose one job is to wake a thread blocked in a wait on it and on
/// something else: other threads and signal handlers write bytes, the
/// waiting thread reads them. Writers never block. On POSIX systems the
/// read end joins a poll(); a Windows pipe cannot be waited on, so there
/// every notify also sets an event, which can.
class WakePipe {
 public:
  /// How the read end behaves: a reader that polls first and then drains
  /// wants `nonblocking`; a thread that sleeps in read() wants `blocking`.
  enum class Reading { blocking, nonblocking };

  static Result<WakePipe> open(Reading reading);

  WakePipe() = default;
  WakePipe(WakePipe&& other) noexcept;
  WakePipe& operator=(WakePipe&& other) noexcept;
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  ~WakePipe();

  int read_end() const { return m_fds[0]; }
  int write_end() const { return m_fds[1]; }
  /// Windows: the auto-reset event that notify() sets, to wait on beside
  /// other handles; a waiter that wakes on it looks whether bytes wait
  /// before it waits again. Null elsewhere.
  void* event() const { return m_event; }

  /// Wakes the reader with `byte` (see notify_wake_fd; bytes written to the
  /// write end by other means set no event on Windows).
  void notify(unsigned char byte = 1) const noexcept;

  /// Reads every byte that waits, without blocking; returns the last one
  /// read, or 0 when none waited. Only for a nonblocking read end.
  unsigned char drain() const noexcept;

  /// Reads one byte, sleeping until it comes; -1 once the pipe has failed.
  /// Only for a blocking read end.
  int read_byte() const noexcept;

 private:
  void close_both() noexcept;
  int m_fds[2] = {-1, -1};
  void* m_event = nullptr;
};

}  // namespace nuvrel::base
