// Reading a descriptor that may never deliver what it promised: a web
// server can leave a CGI program's standard input open with nothing more
// to come. Each read waits at most until a deadline on the monotonic clock.
#pragma once

#include <chrono>
#include <cstddef>

enum class TimedReadStatus { kData, kEnd, kTimedOut, kError };

struct TimedReadResult {
  TimedReadStatus status = TimedReadStatus::kError;
  std::size_t bytes = 0;  // with kData
  int error = 0;          // errno with kError
};

// Reads up to `size` bytes into `buffer` once something arrives, the end of
// input is seen, or the deadline passes, whichever comes first.
TimedReadResult ReadBefore(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);
