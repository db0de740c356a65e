// Waiting on descriptors that are not the caller's line: a database
// connection's socket, say, with a wake-up descriptor beside it so that a
// thread blocked in the wait can be stopped at once.
#pragma once

// Which of the two descriptors became readable.
enum class FdWaitResult { kReadable, kWoken, kTimedOut, kFailed };

// Waits until `fd` or `wakeFd` (-1 for none) is readable, or timeoutMs passes
// (-1: no limit).
FdWaitResult FdWaitReadable(int fd, int wakeFd, int timeoutMs);

// A descriptor that a thread can make readable to wake a waiter.
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  int fd() const { return fd_; }
  void Wake();
  // Makes it unreadable again.
  void Clear();

 private:
  int fd_ = -1;
};
