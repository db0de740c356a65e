/*
 * Waits for input and then makes one read, starting over with the time still left after an
 * interruption or an empty wake-up.
 */
#include "timed_read.h"

#include <unistd.h>

#include <cerrno>

#include "fd_wait.h"

TimedReadResult ReadBefore(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  for (;;) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero-length waits.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    if (left < 0) left = 0;
    FdWatch watch{fd, kFdReadable};
    const int ready = FdWait(&watch, 1, left > 60000 ? 60000 : static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {TimedReadStatus::kError, 0, errno};
    }
    if (ready == 0) {
      // A wait capped at 60000 ms can end early: with 90 s left, the loop goes round again.
      if (steady_clock::now() >= deadline) return {TimedReadStatus::kTimedOut, 0, 0};
      continue;
    }
    ssize_t n = read(fd, buffer, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return {TimedReadStatus::kError, 0, errno};
    }
    if (n == 0) return {TimedReadStatus::kEnd, 0, 0};
    return {TimedReadStatus::kData, static_cast<std::size_t>(n), 0};
  }
}
